// Form1 over the Win32 backend, in-process: what another process cannot see of it, its font.
// Prints one line a check and exits nonzero if any fails.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Unit1.h"
#include "forms.h"
#include "native_win32.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what, const std::string& seen) {
  std::printf("%s: %s (%s)\n", ok ? "ok" : "FAIL", what, seen.c_str());
  if (!ok) ++failures;
}

}  // namespace

int main() {
  vcl::TApplication application;
  vcl::Application->CreateForm(Form1);
  Form1->Show();
  vcl::Application->ProcessMessages();

  const vcl::TFont font = Form1->Font();
  Check(font.Name == "System" && font.Height == -13, "the form's font is System of height -13",
        font.Name + " " + std::to_string(font.Height));

  HWND memo = Form1->Memo1->Native()->handle;
  auto memoFont = reinterpret_cast<HFONT>(SendMessageA(memo, WM_GETFONT, 0, 0));
  LOGFONTA logical{};
  GetObjectA(memoFont, sizeof logical, &logical);
  Check(std::string(logical.lfFaceName) == "System" && logical.lfHeight == -13, "the memo shows the form's font",
        std::string(logical.lfFaceName) + " " + std::to_string(logical.lfHeight));

  // A height of -13 asks for characters 13 pixels high, whatever font the system picked.
  HDC dc = GetDC(memo);
  HGDIOBJ previous = SelectObject(dc, memoFont);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(memo, dc);
  Check(metrics.tmHeight - metrics.tmInternalLeading == 13, "its characters are 13 pixels high",
        std::to_string(metrics.tmHeight - metrics.tmInternalLeading));

  return failures == 0 ? 0 : 1;
}
