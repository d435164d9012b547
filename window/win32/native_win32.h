// The Win32 side of a layer object, for the Win32 backend and for tests that look at the windows.
#pragma once

#include <windows.h>

#include "forms.h"

namespace vcl {

struct NativeWindow {
  HWND handle = nullptr;
  HFONT font = nullptr;  // a form's font, which its controls show too
  TObject* object = nullptr;
  ~NativeWindow() {
    if (handle != nullptr && IsWindow(handle)) DestroyWindow(handle);
    if (font != nullptr) DeleteObject(font);
  }
};

}  // namespace vcl
