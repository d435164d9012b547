// Form1 over the Win32 backend, in-process: what another process cannot see of it, its font, and a
// memo that keeps every line of 100 runs. Prints one line a check and exits nonzero if any fails.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Unit1.h"
#include "forms.h"
#include "win32_test_hook.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what, const std::string& seen) {
  std::printf("%s: %s (%s)\n", ok ? "ok" : "FAIL", what, seen.c_str());
  if (!ok) ++failures;
}

void CheckFont() {
  LOGFONTA logical{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(vcl::win32::WindowOf(Form1->Button1), WM_GETFONT, 0, 0)),
             sizeof logical, &logical);
  Check(std::string(logical.lfFaceName) == "System" && logical.lfHeight == -13, "the button shows System of height -13",
        std::string(logical.lfFaceName) + " " + std::to_string(logical.lfHeight));

  HWND memo = vcl::win32::WindowOf(Form1->Memo1);
  auto memoFont = reinterpret_cast<HFONT>(SendMessageA(memo, WM_GETFONT, 0, 0));
  GetObjectA(memoFont, sizeof logical, &logical);
  Check(std::string(logical.lfFaceName) == "System" && logical.lfHeight == -13, "the memo shows System of height -13",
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
}

// 100 runs' worth of lines through the memo's Lines, more than an EDIT control holds by default:
// every line must be there, in order, each ended by CR LF.
void CheckMemoKeepsEveryLine() {
  constexpr int kLines = 22 * 100;
  std::string expected;
  for (int i = 0; i < kLines; ++i) {
    const rv::ShortString line = rv::ShortString("Line ") + rv::IntToStr(i) + ".  10:52:35.770";
    Form1->Memo1->Lines->Add(line);
    expected.append(line.data(), line.size());
    expected += "\r\n";
  }
  std::string text(static_cast<std::size_t>(Form1->Memo1->GetTextLen()) + 1, '\0');
  text.resize(static_cast<std::size_t>(Form1->Memo1->GetTextBuf(text.data(), static_cast<int>(text.size()))));
  Check(text == expected, "the memo keeps every line of 100 runs",
        std::to_string(text.size()) + " of " + std::to_string(expected.size()) + " characters");
}

}  // namespace

int main() {
  vcl::TApplication application;
  vcl::Application->CreateForm(Form1);
  Form1->Show();
  vcl::Application->ProcessMessages();

  CheckFont();
  CheckMemoKeepsEveryLine();

  return failures == 0 ? 0 : 1;
}
