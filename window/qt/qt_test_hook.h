// The Qt widget behind a layer object, for the backend and for tests that look at what the user sees.
#pragma once

#include <QWidget>

#include "forms.h"

namespace vcl::qt {

inline QWidget* WidgetOf(NativeWindow* window) {
  return reinterpret_cast<QWidget*>(window);
}
inline NativeWindow* HandleOf(QWidget* widget) {
  return reinterpret_cast<NativeWindow*>(widget);
}

template <class Widget = QWidget>
Widget* WidgetOf(const TWinControl* control) {
  return static_cast<Widget*>(WidgetOf(control->Handle()));
}

}  // namespace vcl::qt
