// Win32 API backend of the form layer.
//
//   TApplication  GetMessage loop; ProcessMessages a PeekMessage / TranslateMessage / DispatchMessage
//                 loop until the queue is empty
//   TForm         an overlapped top-level window whose outer frame is the form's bounds
//   TMemo         a multi-line EDIT control
//   TButton       a BUTTON control; its BN_CLICKED notification runs OnClick
#include <windows.h>

#include <string>

#include "forms.h"
#include "native_win32.h"

namespace vcl {

namespace {

constexpr char kFormClass[] = "TForm1";
// ProcessMessages takes WM_QUIT out of the queue, where GetMessageA in Run would no longer find
// it; this flag carries the news to Run.
bool quitReceived = false;

// The window keeps a raw pointer to the record. Moving the unique_ptr leaves the record at the
// same address, so that pointer holds for as long as the record lives. Controls pass a null
// object, which the TControl constructor fills in.
std::unique_ptr<NativeWindow> Wrap(HWND handle, TObject* object) {
  auto native = std::make_unique<NativeWindow>();
  native->handle = handle;
  native->object = object;
  SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native.get()));
  return native;
}

// Null for a window that Wrap has not reached yet, as during CreateWindowExA.
NativeWindow* NativeOf(HWND handle) {
  return reinterpret_cast<NativeWindow*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
}

// The buffer has one character more for the terminating zero: for "abc" it is 4 long,
// GetWindowTextA returns 3, and the resize cuts the zero off.
std::string TextOf(HWND handle) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(handle)) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(handle, text.data(), static_cast<int>(text.size()))));
  return text;
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NativeWindow* native = NativeOf(window);
  // Messages sent while the window is being created arrive before Wrap has stored the record, so
  // form can be null.
  auto* form = native != nullptr ? static_cast<TForm*>(native->object) : nullptr;
  switch (message) {
    case WM_COMMAND:
      // BN_CLICKED is 0, and so is the code of a menu choice; a nonzero lParam shows that a
      // control sent it.
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        if (NativeWindow* control = NativeOf(reinterpret_cast<HWND>(lParam)))
          static_cast<TButton*>(control->object)->Click();
        return 0;
      }
      break;
    case WM_CLOSE:
      // Returning 0 without calling DefWindowProcA keeps the window open when CloseQuery refuses,
      // since the default handling would destroy it.
      if (form == nullptr || form->CloseQuery()) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Destroying another form leaves the message loop running.
      if (Application != nullptr && Application->MainFormHandle() == window) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterFormClass() {
  // A class name can be registered only once in a process, so later calls return early.
  static bool registered = false;
  if (registered) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = FormProcedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));      // IDI_APPLICATION
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kFormClass;
  RegisterClassA(&windowClass);
  registered = true;
}

HWND CreateChild(TForm* owner, const char* windowClass, DWORD style, DWORD extendedStyle) {
  // The control starts with no size and stays unseen until SetBounds.
  HWND child = CreateWindowExA(extendedStyle, windowClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0,
                               owner->Native()->handle, nullptr, GetModuleHandleA(nullptr), nullptr);
  // A new control draws in the system font until told otherwise; a null font keeps it so.
  SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(owner->Native()->font), FALSE);
  return child;
}

// Dispatches one message; Tab and Shift+Tab move between the form's controls.
void Dispatch(MSG& message) {
  // IsDialogMessageA dispatches what it handles, so going on after it returns true would process
  // the message twice. A message without a window has no root and goes the plain way.
  HWND top = GetAncestor(message.hwnd, GA_ROOT);
  if (top != nullptr && IsDialogMessageA(top, &message)) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

}  // namespace

// Application

TApplication::TApplication() {
  // The class must exist before a form is constructed.
  RegisterFormClass();
  Application = this;
}

TApplication::~TApplication() {
  // The forms go while Application is still set, the main form last.
  extraForms_.clear();
  mainForm_.reset();
  Application = nullptr;
}

void* TApplication::MainFormHandle() const { return mainForm_ ? mainForm_->Native()->handle : nullptr; }

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  // GetMessageA gives 0 for WM_QUIT and -1 for an error, and either ends the loop. The flag is
  // tested first, so Run does not block on an empty queue after the quit was taken elsewhere.
  MSG message;
  while (!quitReceived && GetMessageA(&message, nullptr, 0, 0) > 0) Dispatch(message);
}

void TApplication::ProcessMessages() {
  MSG message;
  // Does not wait. Messages that handlers post meanwhile are handled in the same call.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The loop of Run ends at once when the handler returns.
      quitReceived = true;
      break;
    }
    Dispatch(message);
  }
}

// Form

TForm::TForm() {
  HWND window = CreateWindowExA(0, kFormClass, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  native_ = Wrap(window, this);
}

TForm::~TForm() {
  controls_.clear();
}

void TForm::SetBounds(int Left, int Top, int Width, int Height) {
  // The bounds of a top-level window are its outer frame.
  MoveWindow(native_->handle, Left, Top, Width, Height, TRUE);
}

TBounds TForm::Bounds() const {
  RECT r;
  GetWindowRect(native_->handle, &r);
  // right and bottom lie just outside the window: left 100 and right 420 give a width of 320.
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void TForm::SetCaption(const std::string& Caption) { SetWindowTextA(native_->handle, Caption.c_str()); }
std::string TForm::Caption() const { return TextOf(native_->handle); }

void TForm::SetFont(const TFont& Font) {
  // A negative height is the character height: where no font of the family exists, the system
  // picks the closest one at that height.
  HFONT font = CreateFontA(Font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Font.Name.c_str());
  if (native_->font != nullptr) DeleteObject(native_->font);
  native_->font = font;
  SendMessageA(native_->handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // Windows does not pass the font on to children. Controls made later get it in CreateChild.
  for (const auto& control : controls_)
    SendMessageA(control->Native()->handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

TFont TForm::Font() const {
  // Zeroed first, so that without a font the result is an empty name and height 0.
  LOGFONTA info{};
  GetObjectA(native_->font, sizeof info, &info);
  return {info.lfFaceName, static_cast<int>(info.lfHeight)};
}

void TForm::Show() {
  ShowWindow(native_->handle, SW_SHOWNORMAL);
  // Paints at once instead of waiting for the message loop.
  UpdateWindow(native_->handle);
  const std::vector<TControl*> ordered = TabOrderList();
  if (!ordered.empty()) SetFocus(ordered.front()->Native()->handle);
}

bool TForm::Visible() const { return IsWindowVisible(native_->handle) != FALSE; }
// Posted, not sent: the call returns before CloseQuery is asked, so a handler that closes its own
// form can finish first.
void TForm::Close() { PostMessageA(native_->handle, WM_CLOSE, 0, 0); }

void TForm::ApplyTabOrder() {
  // Tab follows the windows' z-order.
  HWND previous = HWND_TOP;
  // Each control goes directly behind the one before it: for A, B, C, A goes to the top, B behind
  // A and C behind B.
  for (TControl* control : TabOrderList()) {
    SetWindowPos(control->Native()->handle, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control->Native()->handle;
  }
}

// Controls

TControl::TControl(TForm* Owner, std::unique_ptr<NativeWindow> native) : owner_(Owner), native_(std::move(native)) {
  // Completes the record that Wrap made with a null object; WM_COMMAND reads it to find the
  // button.
  native_->object = this;
  Owner->controls_.emplace_back(this);
}

TControl::~TControl() = default;

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
  MoveWindow(native_->handle, Left, Top, Width, Height, TRUE);
}

TBounds TControl::Bounds() const {
  RECT r;
  GetWindowRect(native_->handle, &r);
  // Turns the two corners from screen into parent client coordinates, the ones SetBounds takes.
  // With the client area at (100, 130), a corner at (110, 150) becomes (10, 20).
  MapWindowPoints(HWND_DESKTOP, GetParent(native_->handle), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// ES_WANTRETURN lets Enter start a new line although messages pass through IsDialogMessageA.
TMemo::TMemo(TForm* Owner)
    : TControl(Owner, Wrap(CreateChild(Owner, "EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, WS_EX_CLIENTEDGE),
                           nullptr)) {}

// Adding "b" to "a" inserts CR LF, "b", CR LF; adding it to an empty memo or after a complete line
// inserts only "b" and CR LF.
void TStrings::Add(const rv::ShortString& S) {
  HWND edit = memo_->Native()->handle;
  const std::string text = TextOf(edit);
  // Every line of the memo ends in CR LF; text typed without one gets it first.
  std::string line = (text.empty() || text.ends_with("\r\n")) ? "" : "\r\n";
  line.append(S.data(), S.size());
  line += "\r\n";
  // Equal start and end select nothing, so EM_REPLACESEL inserts at the end and replaces no text.
  const auto end = static_cast<WPARAM>(text.size());
  SendMessageA(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

// Counts the CR LF pairs, plus one for a last line without one: "a" CR LF "b" gives 2, an empty
// memo 0.
int TStrings::Count() const {
  const std::string text = TextOf(memo_->Native()->handle);
  int lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines + ((text.empty() || text.ends_with("\r\n")) ? 0 : 1);
}

// Skips Index line ends, then cuts at the next. In "a" CR LF "b" CR LF, index 1 starts at 3 and
// ends at 4, giving "b". An index past the end gives an empty string, a negative one the first
// line.
std::string TStrings::Strings(int Index) const {
  const std::string text = TextOf(memo_->Native()->handle);
  std::size_t start = 0;
  for (int i = 0; i < Index && start != std::string::npos; ++i) {
    start = text.find("\r\n", start);
    if (start != std::string::npos) start += 2;
  }
  if (start == std::string::npos) return {};
  // On a last line without CR LF the length comes out larger than the rest, and substr stops at
  // the end.
  return text.substr(start, text.find("\r\n", start) - start);
}

std::string TStrings::Text() const { return TextOf(memo_->Native()->handle); }

TButton::TButton(TForm* Owner) : TControl(Owner, Wrap(CreateChild(Owner, "BUTTON", BS_PUSHBUTTON, 0), nullptr)) {}

void TButton::SetCaption(const std::string& Caption) { SetWindowTextA(Native()->handle, Caption.c_str()); }
std::string TButton::Caption() const { return TextOf(Native()->handle); }
bool TButton::Enabled() const { return IsWindowEnabled(Native()->handle) != FALSE; }

}  // namespace vcl
