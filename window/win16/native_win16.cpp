// Win16 backend of the form layer: USER and GDI of 16-bit Windows through the thunks of user.S.
//
//   form      an overlapped top-level window of class TForm1 whose outer frame is the form's bounds
//   memo      a multi-line EDIT control whose limit is raised as far as Windows allows; 16-bit
//             Windows keeps its text in the local heap of the program's data segment
//   button    a BUTTON control; its BN_CLICKED notification is the layer's Click
//   font      the system font (the stock SYSTEM_FONT, whose family is "System")
//   messages  a GetMessage loop; ProcessMessages a PeekMessage / TranslateMessage / DispatchMessage
//             loop until the queue is empty; keys, lines and clicks as windows_backend.h has them
//   clicks    a click runs on the stack of the run it interrupts; one that finds too little stack
//             left for a whole run is refused with a beep (see kStackForOneRun)
//   memo      positions are 16 bits in the Win16 API, so the memo holds at most 65,535 characters:
//             a click that could take it past them is refused too
//
// A NativeWindow* is the window's handle. The layer objects of the windows are kept in a small
// table: there is no heap.
#include "native.h"
#include "win16.h"
#include "win16_api.h"
#include "windows_backend.h"

namespace vcl::native {
namespace {

constexpr char kFormClass[] = "TForm1";

struct Window {
  Handle handle = 0;
  Handle form = 0;  // the form a control is on; 0 for a form
  TForm* asForm = nullptr;
  TButton* asButton = nullptr;
  Handle firstTabStop = 0;  // a form's first control in tab order
};

constexpr int kMaxWindows = 8;
Window windows[kMaxWindows];
std::uint16_t nextControlId = windows::kFirstControlId;

// The stack a click needs below its window procedure's frame for one whole run, nested in the
// runs already going on. Under Wine a nested run takes 500 bytes of frames (the run's own,
// ProcessMessages, DispatchMessage and Wine's 16-bit frames) and its deepest line's text another
// 3.9 KB; the rest is for Windows' own code under the program's calls, which 16-bit Windows runs
// on this stack too.
constexpr std::uint16_t kStackForOneRun = 0x2000;

std::uint16_t StackLeft() {
  std::uint16_t stackPointer = 0;
  asm("movw %%sp, %0" : "=r"(stackPointer));
  const auto bottom = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(__bss_end));
  return stackPointer > bottom ? static_cast<std::uint16_t>(stackPointer - bottom) : 0;
}

Handle HandleOf(NativeWindow* window) {
  return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(window));
}
NativeWindow* NativeOf(Handle handle) {
  return reinterpret_cast<NativeWindow*>(std::uintptr_t{handle});
}

Window* Find(Handle handle) {
  for (Window& window : windows)
    if (handle != 0 && window.handle == handle) return &window;
  return nullptr;
}

// A free slot: one never used, or one whose window is gone.
Window& Keep(Handle handle) {
  Window* slot = nullptr;
  for (Window& window : windows)
    if (window.handle == 0 || IsWindow16(window.handle) == 0) {
      slot = &window;
      break;
    }
  if (slot == nullptr) __builtin_trap();  // more windows than the program was made for
  *slot = Window{};
  slot->handle = handle;
  return *slot;
}

std::uint16_t DataSegment() {
  std::uint16_t segment = 0;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

std::uint16_t CodeSegment() {
  std::uint16_t segment = 0;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// A far pointer to data of the program.
std::uint32_t Far(const void* data) {
  return std::uint32_t{DataSegment()} << 16 | static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(data));
}

using windows::Text;

// The calls in which the Win16 API differs from the Win32 one.
struct Win16 {
  using Handle = win16::Handle;
  using Message = win16::Message;
  using Position = std::uint16_t;

  static Position LineCount(Handle edit) {
    return static_cast<Position>(SendMessage16(edit, win16::kEditLineCount, 0, 0));
  }
  static Position LineIndex(Handle edit, Position line) {
    return static_cast<Position>(SendMessage16(edit, win16::kEditLineIndex, line, 0));
  }
  static Position LineLength(Handle edit, Position at) {
    return static_cast<Position>(SendMessage16(edit, win16::kEditLineLength, at, 0));
  }
  static Position TextLength(Handle edit) { return static_cast<Position>(GetWindowTextLength16(edit)); }
  static void SetCaret(Handle edit, Position at) {
    SendMessage16(edit, win16::kEditSetSelection, 0, std::uint32_t{at} << 16 | at);
  }
  static void ReplaceSelection(Handle edit, const char* text) {
    SendMessage16(edit, win16::kEditReplaceSelection, 0, Far(text));
  }
  // The most a 16-bit position addresses.
  static std::uint32_t MemoCapacity(Handle /*edit*/) { return 0xFFFF; }

  static bool Peek(win16::Message& message) {
    return PeekMessage16(&message, 0, 0, 0, win16::kPeekRemove) != 0;
  }
  static bool Get(win16::Message& message) { return GetMessage16(&message, 0, 0, 0) != 0; }
  static bool IsQuit(const win16::Message& message) { return message.message == win16::kQuit; }
  static void TranslateAndDispatch(const win16::Message& message) {
    TranslateMessage16(&message);
    DispatchMessage16(&message);
  }

  static std::uint16_t KeyDown(const win16::Message& message) {
    return message.message == win16::kKeyDown ? message.wParam : 0;
  }
  static Handle Focus() { return GetFocus16(); }
  static bool ShiftDown() { return GetKeyState16(win16::kShiftKey) < 0; }
  static bool ControlOrAltDown() { return GetKeyState16(win16::kControlKey) < 0 || GetKeyState16(win16::kAltKey) < 0; }
  static Handle FirstChild(Handle form) { return GetWindow16(form, win16::kChildWindow); }
  static Handle NextSibling(Handle window) { return GetWindow16(window, win16::kNextWindow); }
  static bool IsTabStop(Handle window) {
    return (GetWindowLong16(window, win16::kStyleLong) & win16::kTabStop) != 0 && IsWindowVisible16(window) != 0 &&
           IsWindowEnabled16(window) != 0;
  }
  static void SetFocus(Handle window) { SetFocus16(window); }
  static Handle FormOf(Handle control) {
    const Window* kept = Find(control);
    return kept == nullptr ? 0 : kept->form;
  }
  static TButton* ButtonOf(Handle control) {
    const Window* kept = Find(control);
    return kept == nullptr ? nullptr : kept->asButton;
  }

  static bool StackAllowsRun() { return StackLeft() >= kStackForOneRun; }
  static void Beep() { MessageBeep16(win16::kBeep); }
};

using Backend = windows::Backend<Win16>;

Handle CreateChild(NativeWindow* form, const char* windowClass, std::uint32_t style) {
  const Handle parent = HandleOf(form);
  const Handle child = CreateWindow16(windowClass, "", win16::kChild | win16::kVisible | win16::kTabStop | style, 0, 0,
                                      0, 0, parent, nextControlId++, Win16Instance, 0);
  Keep(child).form = parent;
  SendMessage16(child, win16::kSetFont, GetStockObject16(win16::kSystemFont), 0);
  return child;
}

}  // namespace

void Initialize() {
  win16::WindowClass windowClass{};
  windowClass.procedure = std::uint32_t{CodeSegment()} << 16 |
                          static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(FormWindowProcedure16));
  windowClass.instance = Win16Instance;
  windowClass.cursor = LoadCursor16(0, win16::kArrow);
  windowClass.icon = LoadIcon16(0, win16::kArrow);
  windowClass.background = win16::kButtonFace;
  windowClass.className = Far(kFormClass);
  RegisterClass16(&windowClass);
  nextControlId = windows::kFirstControlId;
  Backend::Initialize();
}

void Finalize() {}

NativeWindow* CreateForm(TForm* form) {
  const Handle window =
      CreateWindow16(kFormClass, "", win16::kOverlappedWindow | win16::kClipChildren, win16::kUseDefault,
                     win16::kUseDefault, win16::kUseDefault, win16::kUseDefault, 0, 0, Win16Instance, 0);
  Keep(window).asForm = form;
  return NativeOf(window);
}

NativeWindow* CreateMemo(NativeWindow* form) {
  const Handle edit = CreateChild(
      form, "EDIT", win16::kBorder | win16::kEditMultiLine | win16::kEditAutoVerticalScroll | win16::kEditWantReturn);
  // An EDIT control holds 30,000 characters unless told otherwise, and drops what does not fit:
  // 0 raises the limit as far as Windows allows.
  SendMessage16(edit, win16::kEditLimitText, 0, 0);
  return NativeOf(edit);
}

NativeWindow* CreateButton(NativeWindow* form, TButton* button) {
  const Handle push = CreateChild(form, "BUTTON", win16::kPushButton);
  Find(push)->asButton = button;
  return NativeOf(push);
}

void Destroy(NativeWindow* window) {
  // A closed form has destroyed itself and its controls already.
  const Handle handle = HandleOf(window);
  if (Window* kept = Find(handle)) kept->handle = 0;
  if (IsWindow16(handle) != 0) DestroyWindow16(handle);
}

void SetBounds(NativeWindow* window, const TBounds& bounds) {
  // A top-level window's rectangle is its outer frame; a child's is in its parent's client area.
  MoveWindow16(HandleOf(window), static_cast<std::int16_t>(bounds.Left), static_cast<std::int16_t>(bounds.Top),
               static_cast<std::int16_t>(bounds.Width), static_cast<std::int16_t>(bounds.Height), 1);
}

void SetCaption(NativeWindow* window, const rv::ShortString& caption) {
  SetWindowText16(HandleOf(window), Text(caption).chars);
}

void SetFont(NativeWindow* form, const TFont& /*font*/) {
  // 16-bit Windows' system font is the "System" family; the form and its controls show it.
  const Handle font = GetStockObject16(win16::kSystemFont);
  const Handle handle = HandleOf(form);
  SendMessage16(handle, win16::kSetFont, font, 1);
  for (const Window& window : windows)
    if (window.handle != 0 && window.form == handle) SendMessage16(window.handle, win16::kSetFont, font, 1);
}

void SetTabOrder(NativeWindow* previous, NativeWindow* control) {
  // Tab follows the windows' z-order.
  SetWindowPos16(HandleOf(control), HandleOf(previous), 0, 0, 0, 0, win16::kNoSizeNoMoveNoActivate);
  Window* kept = Find(HandleOf(control));
  if (previous == nullptr && kept != nullptr)
    if (Window* form = Find(kept->form)) form->firstTabStop = kept->handle;
}

void AppendLine(NativeWindow* memo, const rv::ShortString& line) {
  Backend::AppendLine(HandleOf(memo), line);
}

void SetRoomForAClick(NativeWindow* memo, std::uint32_t characters) {
  Backend::KeepRoom(HandleOf(memo), characters);
}

int GetTextLength(NativeWindow* window) {
  return GetWindowTextLength16(HandleOf(window));
}

int GetText(NativeWindow* window, char* buffer, int size) {
  return GetWindowText16(HandleOf(window), buffer, static_cast<std::int16_t>(size > 0x7FFF ? 0x7FFF : size));
}

void Show(NativeWindow* form) {
  const Handle window = HandleOf(form);
  ShowWindow16(window, win16::kShowNormal);
  UpdateWindow16(window);
  if (Window* kept = Find(window); kept != nullptr && kept->firstTabStop != 0) SetFocus16(kept->firstTabStop);
}

void Close(NativeWindow* form) {
  PostMessage16(HandleOf(form), win16::kClose, 0, 0);
}

void ProcessMessages() {
  Backend::ProcessMessages();
}

void RunMessageLoop(NativeWindow* mainForm) {
  Backend::RunMessageLoop(HandleOf(mainForm));
}

}  // namespace vcl::native

// The form's window procedure. In 16-bit Windows a WM_COMMAND carries the control's handle in the
// low word of lParam and the notification in the high word.
extern "C" std::uint32_t FormProcedure(Handle window, std::uint16_t message, std::uint16_t wParam,
                                       std::uint32_t lParam) {
  using namespace vcl::native;
  switch (message) {
    case win16::kCommand:
      if (lParam >> 16 == win16::kButtonClicked && static_cast<Handle>(lParam) != 0) {
        if (vcl::TButton* button = Win16::ButtonOf(static_cast<Handle>(lParam))) Backend::Click(button);
        return 0;
      }
      if (lParam >> 16 == win16::kEditOutOfSpace && static_cast<Handle>(lParam) != 0) {
        Backend::MemoOutOfSpace(static_cast<Handle>(lParam));
        return 0;
      }
      break;
    case win16::kClose:
      if (Window* form = Find(window); form == nullptr || form->asForm == nullptr || CloseQuery(form->asForm))
        DestroyWindow16(window);
      return 0;
    case win16::kDestroy:
      if (Backend::EndsTheLoop(window)) PostQuitMessage16(0);
      return 0;
    default: break;
  }
  return DefWindowProc16(window, message, wParam, lParam);
}
