// The Qt side of a layer object, for the Qt backend and for tests that look at the real widgets.
#pragma once

#include <QWidget>

namespace vcl {

struct NativeWindow {
  QWidget* widget = nullptr;  // owned: deleted with the layer object
  ~NativeWindow() { delete widget; }
};

}  // namespace vcl
