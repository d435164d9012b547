// Win32 API backend of the form layer.
//
//   form      an overlapped top-level window of class TForm1 whose outer frame is the form's bounds
//   memo      a multi-line EDIT control with no limit on its text beyond the system's own
//   button    a BUTTON control; its BN_CLICKED notification is the layer's Click
//   messages  a GetMessage loop; ProcessMessages a PeekMessage / TranslateMessage / DispatchMessage
//             loop until the queue is empty
#include <windows.h>

#include "appended_line.h"
#include "native.h"
#include "win32_test_hook.h"

namespace vcl::native {
namespace {

using win32::HandleOf;
using win32::WindowOf;

constexpr char kFormClass[] = "TForm1";
constexpr int kFontSlot = 0;  // the form window's extra bytes hold its font
HWND quitWith = nullptr;      // the main form: the loop ends when it is destroyed
bool quitReceived = false;

// The layer object of a form or a button.
template <class T>
T* ObjectOf(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

HFONT FontOf(HWND form) {
  return reinterpret_cast<HFONT>(GetWindowLongPtrA(form, kFontSlot));
}

// A ShortString as the NUL-terminated text the API takes.
struct Text {
  explicit Text(const rv::ShortString& text) {
    for (int i = 0; i < text.size(); ++i) chars[i] = text[static_cast<std::uint8_t>(i)];
    chars[text.size()] = '\0';
  }
  char chars[rv::ShortString::kCapacity + 1];
};

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        if (auto* button = ObjectOf<TButton>(reinterpret_cast<HWND>(lParam))) Click(button);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (CloseQuery(ObjectOf<TForm>(window))) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (HFONT font = FontOf(window)) DeleteObject(font);
      if (window == quitWith) PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateChild(NativeWindow* form, const char* windowClass, DWORD style, DWORD extendedStyle) {
  HWND parent = WindowOf(form);
  HWND child = CreateWindowExA(extendedStyle, windowClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0,
                               parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(parent)), FALSE);
  return child;
}

BOOL CALLBACK SetFontOfChild(HWND child, LPARAM font) {
  SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  return TRUE;
}

// Dispatches one message; Tab and Shift+Tab move between the form's controls.
void Dispatch(MSG& message) {
  HWND top = GetAncestor(message.hwnd, GA_ROOT);
  if (top != nullptr && IsDialogMessageA(top, &message)) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

}  // namespace

void Initialize() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = FormProcedure;
  windowClass.cbWndExtra = sizeof(LONG_PTR);
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));      // IDI_APPLICATION
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kFormClass;
  RegisterClassA(&windowClass);
  quitWith = nullptr;
  quitReceived = false;
}

void Finalize() {
  UnregisterClassA(kFormClass, GetModuleHandleA(nullptr));
}

NativeWindow* CreateForm(TForm* form) {
  HWND window = CreateWindowExA(0, kFormClass, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  return HandleOf(window);
}

NativeWindow* CreateMemo(NativeWindow* form) {
  HWND edit = CreateChild(form, "EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, WS_EX_CLIENTEDGE);
  // An EDIT control holds 30,000 characters unless told otherwise, and silently drops what does
  // not fit: 0 raises the limit as far as the system allows.
  SendMessageA(edit, EM_SETLIMITTEXT, 0, 0);
  return HandleOf(edit);
}

NativeWindow* CreateButton(NativeWindow* form, TButton* button) {
  HWND push = CreateChild(form, "BUTTON", BS_PUSHBUTTON, 0);
  SetWindowLongPtrA(push, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(button));
  return HandleOf(push);
}

void Destroy(NativeWindow* window) {
  // A closed form has destroyed itself and its controls already.
  if (IsWindow(WindowOf(window))) DestroyWindow(WindowOf(window));
}

void SetBounds(NativeWindow* window, const TBounds& bounds) {
  // A top-level window's rectangle is its outer frame; a child's is in its parent's client area.
  MoveWindow(WindowOf(window), bounds.Left, bounds.Top, bounds.Width, bounds.Height, TRUE);
}

void SetCaption(NativeWindow* window, const rv::ShortString& caption) {
  SetWindowTextA(WindowOf(window), Text(caption).chars);
}

void SetFont(NativeWindow* form, const TFont& font) {
  // A negative height is the character height: where no font of the family exists, the system
  // picks the closest one at that height.
  HFONT created = CreateFontA(font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Text(font.Name).chars);
  HWND window = WindowOf(form);
  const HFONT previous = FontOf(window);
  SetWindowLongPtrA(window, kFontSlot, reinterpret_cast<LONG_PTR>(created));
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(created), TRUE);
  EnumChildWindows(window, SetFontOfChild, reinterpret_cast<LPARAM>(created));
  if (previous != nullptr) DeleteObject(previous);
}

void SetTabOrder(NativeWindow* previous, NativeWindow* control) {
  // Tab follows the windows' z-order.
  SetWindowPos(WindowOf(control), previous != nullptr ? WindowOf(previous) : HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void AppendLine(NativeWindow* memo, const rv::ShortString& line) {
  HWND edit = WindowOf(memo);
  // Every line of the memo ends in CR LF; text typed without one gets it first. The last line is
  // empty exactly when the text is empty or ends in a line break.
  const auto lastLine = SendMessageA(edit, EM_GETLINECOUNT, 0, 0) - 1;
  const auto lastLineStart = SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(lastLine), 0);
  const bool needsBreak = SendMessageA(edit, EM_LINELENGTH, static_cast<WPARAM>(lastLineStart), 0) != 0;
  const AppendedLine text(line, needsBreak);
  const auto end = static_cast<WPARAM>(GetWindowTextLengthA(edit));
  SendMessageA(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.chars));
}

int GetTextLength(NativeWindow* window) {
  return GetWindowTextLengthA(WindowOf(window));
}

int GetText(NativeWindow* window, char* buffer, int size) {
  return GetWindowTextA(WindowOf(window), buffer, size);
}

void Show(NativeWindow* form) {
  HWND window = WindowOf(form);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  if (HWND first = GetNextDlgTabItem(window, nullptr, FALSE)) SetFocus(first);
}

void Close(NativeWindow* form) {
  PostMessageA(WindowOf(form), WM_CLOSE, 0, 0);
}

void ProcessMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The loop of RunMessageLoop ends at once when the handler returns.
      quitReceived = true;
      break;
    }
    Dispatch(message);
  }
}

void RunMessageLoop(NativeWindow* mainForm) {
  quitWith = WindowOf(mainForm);
  MSG message;
  while (!quitReceived && GetMessageA(&message, nullptr, 0, 0) > 0) Dispatch(message);
}

}  // namespace vcl::native
