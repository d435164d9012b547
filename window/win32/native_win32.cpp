// Win32 API backend of the form layer.
//
//   form      an overlapped top-level window of class TForm1 whose outer frame is the form's bounds
//   memo      a multi-line EDIT control with no limit on its text beyond the system's own
//   button    a BUTTON control; its BN_CLICKED notification is the layer's Click
//   messages  a GetMessage loop; ProcessMessages a PeekMessage / TranslateMessage / DispatchMessage
//             loop until the queue is empty; keys, lines and clicks as windows_backend.h has them
#include <windows.h>

#include "native.h"
#include "win32_test_hook.h"
#include "windows_backend.h"

namespace vcl::native {
namespace {

using win32::HandleOf;
using win32::WindowOf;

constexpr char kFormClass[] = "TForm1";
constexpr int kFontSlot = 0;  // the form window's extra bytes hold its font
std::uint16_t nextControlId = windows::kFirstControlId;

// The layer object of a form or a button.
template <class T>
T* ObjectOf(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

HFONT FontOf(HWND form) {
  return reinterpret_cast<HFONT>(GetWindowLongPtrA(form, kFontSlot));
}

using windows::Text;

// The calls in which the Win32 API differs from the Win16 one.
struct Win32 {
  using Handle = HWND;
  using Message = MSG;
  using Position = std::uint32_t;

  static Position LineCount(HWND edit) { return static_cast<Position>(SendMessageA(edit, EM_GETLINECOUNT, 0, 0)); }
  static Position LineIndex(HWND edit, Position line) {
    return static_cast<Position>(SendMessageA(edit, EM_LINEINDEX, line, 0));
  }
  static Position LineLength(HWND edit, Position at) {
    return static_cast<Position>(SendMessageA(edit, EM_LINELENGTH, at, 0));
  }
  static Position TextLength(HWND edit) { return static_cast<Position>(GetWindowTextLengthA(edit)); }
  static void SetCaret(HWND edit, Position at) { SendMessageA(edit, EM_SETSEL, at, static_cast<LPARAM>(at)); }
  static void ReplaceSelection(HWND edit, const char* text) {
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  }
  static std::uint32_t MemoCapacity(HWND edit) { return static_cast<std::uint32_t>(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0)); }

  static bool Peek(MSG& message) { return PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != FALSE; }
  static bool Get(MSG& message) { return GetMessageA(&message, nullptr, 0, 0) > 0; }
  static bool IsQuit(const MSG& message) { return message.message == WM_QUIT; }
  static void TranslateAndDispatch(const MSG& message) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }

  static std::uint16_t KeyDown(const MSG& message) {
    return message.message == WM_KEYDOWN ? static_cast<std::uint16_t>(message.wParam) : 0;
  }
  static HWND Focus() { return GetFocus(); }
  static bool ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }
  static bool ControlOrAltDown() { return GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0; }
  static HWND FirstChild(HWND form) { return GetWindow(form, GW_CHILD); }
  static HWND NextSibling(HWND window) { return GetWindow(window, GW_HWNDNEXT); }
  static bool IsTabStop(HWND window) {
    return (GetWindowLongA(window, GWL_STYLE) & WS_TABSTOP) != 0 && IsWindowVisible(window) && IsWindowEnabled(window);
  }
  static void SetFocus(HWND window) { ::SetFocus(window); }
  // The form of one of its controls; null for a window that is no control of a form.
  static HWND FormOf(HWND control) {
    HWND parent = GetParent(control);
    return parent != nullptr && ObjectOf<TForm>(parent) != nullptr ? parent : nullptr;
  }
  // Of a form's controls, only the buttons keep their layer object.
  static TButton* ButtonOf(HWND control) { return ObjectOf<TButton>(control); }

  static bool StackAllowsRun() { return true; }  // a megabyte of stack holds runs nested beyond any user's clicks
  static void Beep() { MessageBeep(MB_OK); }
};

using Backend = windows::Backend<Win32>;

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        if (auto* button = ObjectOf<TButton>(reinterpret_cast<HWND>(lParam))) Backend::Click(button);
        return 0;
      }
      if (HIWORD(wParam) == EN_ERRSPACE && lParam != 0) {
        Backend::MemoOutOfSpace(reinterpret_cast<HWND>(lParam));
        return 0;
      }
      break;
    case WM_CLOSE:
      if (CloseQuery(ObjectOf<TForm>(window))) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (HFONT font = FontOf(window)) DeleteObject(font);
      if (Backend::EndsTheLoop(window)) PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateChild(NativeWindow* form, const char* windowClass, DWORD style, DWORD extendedStyle) {
  HWND parent = WindowOf(form);
  HWND child = CreateWindowExA(extendedStyle, windowClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0,
                               parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nextControlId++)),
                               GetModuleHandleA(nullptr), nullptr);
  SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(parent)), FALSE);
  return child;
}

BOOL CALLBACK SetFontOfChild(HWND child, LPARAM font) {
  SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  return TRUE;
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
  nextControlId = windows::kFirstControlId;
  Backend::Initialize();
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
  Backend::AppendLine(WindowOf(memo), line);
}

void SetRoomForAClick(NativeWindow* memo, std::uint32_t characters) {
  Backend::KeepRoom(WindowOf(memo), characters);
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
  Backend::ProcessMessages();
}

void RunMessageLoop(NativeWindow* mainForm) {
  Backend::RunMessageLoop(WindowOf(mainForm));
}

}  // namespace vcl::native
