// The Win32 window behind a layer object, for the backend and for tests that look at what the user
// sees.
#pragma once

#include <windows.h>

#include "forms.h"

namespace vcl::win32 {

inline HWND WindowOf(NativeWindow* window) {
  return reinterpret_cast<HWND>(window);
}
inline NativeWindow* HandleOf(HWND window) {
  return reinterpret_cast<NativeWindow*>(window);
}
inline HWND WindowOf(const TWinControl* control) {
  return WindowOf(control->Handle());
}

}  // namespace vcl::win32
