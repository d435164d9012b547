// Drives a Windows program as a user would, for the tests under Wine, and prints what it sees.
//
//   win32_driver form PROGRAM CAPTION CLICKS   start PROGRAM, find its window by CAPTION, print its
//                                              properties, click Start CLICKS times at once, wait
//                                              for CLICKS x 22 lines or the first run's end, print
//                                              the memo, close it
//   win32_driver close-during-run PROGRAM CAPTION
//                                              click Start and ask the window to close at once,
//                                              print the memo as it was when the window went
//   win32_driver run PROGRAM CAPTION LINES     click Start once and print each memo line as it
//                                              appears ("line=..."); at LINES lines close the window
//                                              after a whole run (22 lines), else end the program
//   win32_driver keys PROGRAM CAPTION CONTROL LEAVES KEY...
//                                              put the focus on CONTROL (Edit or Button), print it
//                                              ("focus=..."), type the KEYs (tab, return, space,
//                                              escape, home, end, x, each with ctrl+ or shift+ or
//                                              both before it), print the memo once the program
//                                              has handled them, close it; LEAVES: "text" when the
//                                              keys are to leave text in the memo, else "nothing"
//   win32_driver fill PROGRAM CAPTION          click Start, one whole run after another, until a
//                                              click adds nothing or 300 runs (more than a 16-bit
//                                              memo holds) are in; print the runs, whether a click
//                                              was refused, and the memo
//   win32_driver out-of-space PROGRAM CAPTION  click Start, tell the form its memo is out of space
//                                              (EN_ERRSPACE), click again; print the memo
//   win32_driver message-box PROGRAM           find the program's message box, print it, press OK
//
// Every command ends by printing the program's exit code: "exit N".
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The program started, ended with the driver when it fails: nothing of a failed drive lives on.
HANDLE startedProgram = nullptr;

[[noreturn]] void Fail(const char* what) {
  if (startedProgram != nullptr) TerminateProcess(startedProgram, 1);
  std::printf("FAIL: %s\n", what);
  std::fflush(stdout);
  std::exit(1);
}

PROCESS_INFORMATION Start(const char* program) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string commandLine = std::string("\"") + program + "\"";
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    Fail("cannot start the program");
  startedProgram = process.hProcess;
  return process;
}

template <class Condition>
void WaitFor(Condition condition, DWORD milliseconds, const char* what) {
  for (DWORD waited = 0; !condition(); waited += 50) {
    if (waited > milliseconds) Fail(what);
    Sleep(50);
  }
}

std::string Text(HWND window) {
  // WM_GETTEXT crosses to the other process and waits until it handles messages.
  const auto length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

HWND Child(HWND parent, const char* windowClass) {
  HWND child = FindWindowExA(parent, nullptr, windowClass, nullptr);
  if (child == nullptr) Fail("no such control");
  return child;
}

void PrintBounds(const char* name, HWND window, HWND relativeTo) {
  RECT r;
  GetWindowRect(window, &r);
  if (relativeTo != nullptr) MapWindowPoints(HWND_DESKTOP, relativeTo, reinterpret_cast<POINT*>(&r), 2);
  std::printf("%s.bounds=%ld,%ld,%ld,%ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

int LineCount(const std::string& text) {
  int lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

// Every run started has ended: as many "End" lines as "Start" lines, and at least one.
bool EveryRunEnded(const std::string& text) {
  int started = 0;
  int ended = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 5, "Start") == 0) ++started;
    if (text.compare(at, 3, "End") == 0) ++ended;
    const std::size_t next = text.find("\r\n", at);
    if (next == std::string::npos) break;
    at = next + 2;
  }
  return ended > 0 && ended == started;
}

DWORD WaitForExit(const PROCESS_INFORMATION& process) {
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) Fail("the program did not end");
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit %lu\n", code);
  return code;
}

// The started program's window, once shown. The wait is for the window as long as the program that
// would show it runs, which on a busy machine may take long: a program that ends first fails it at
// once.
HWND FindForm(const char* caption) {
  HWND form = nullptr;
  WaitFor(
      [&] {
        if (WaitForSingleObject(startedProgram, 0) == WAIT_OBJECT_0) Fail("the program ended before its window appeared");
        return (form = FindWindowA(nullptr, caption)) != nullptr && IsWindowVisible(form);
      },
      240000, "the window did not appear");
  return form;
}

struct Posted {
  HWND window;
  UINT message;
};

// Posts the messages in order while the thread of `form` is held, so that they wait in its queue
// together: a thread left running meanwhile, as on a busy machine, may take the first and handle it
// whole, a run and all, before the next is posted.
void PostTogether(HWND form, const std::vector<Posted>& messages) {
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, GetWindowThreadProcessId(form, nullptr));
  if (thread == nullptr || SuspendThread(thread) == static_cast<DWORD>(-1)) Fail("cannot hold the program's thread");
  // SuspendThread only asks; the thread has stopped once its context can be read.
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(thread, &context);
  for (const Posted& posted : messages) PostMessageA(posted.window, posted.message, 0, 0);
  ResumeThread(thread);
  CloseHandle(thread);
}

int Form(const char* program, const char* caption, int clicks) {
  const PROCESS_INFORMATION process = Start(program);
  HWND form = FindForm(caption);
  HWND memo = Child(form, "Edit");
  HWND button = Child(form, "Button");
  std::printf("form.caption=%s\n", Text(form).c_str());
  PrintBounds("form", form, nullptr);
  PrintBounds("memo", memo, form);
  PrintBounds("button", button, form);
  std::printf("button.caption=%s\n", Text(button).c_str());
  std::printf("memo.readonly=%d\n", (GetWindowLongA(memo, GWL_STYLE) & ES_READONLY) != 0);
  std::printf("memo.multiline=%d\n", (GetWindowLongA(memo, GWL_STYLE) & ES_MULTILINE) != 0);
  std::printf("tab.first=%s\n", ClassOf(GetNextDlgTabItem(form, nullptr, FALSE)).c_str());
  std::printf("tab.after_memo=%s\n", ClassOf(GetNextDlgTabItem(form, memo, FALSE)).c_str());
  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(memo, WM_GETFONT, 0, 0)), sizeof font, &font);
  std::printf("font=%s,%ld\n", font.lfFaceName, font.lfHeight);

  // All clicks wait in the queue together: the later ones arrive during the first run.
  PostTogether(form, std::vector<Posted>(static_cast<std::size_t>(clicks), {button, BM_CLICK}));
  // A program may refuse clicks it cannot nest: the runs are over when the first one has ended.
  std::string text;
  WaitFor([&] { return LineCount(text = Text(memo)) >= 22 * clicks || EveryRunEnded(text); }, 60000,
          "the runs did not end");
  std::printf("button.enabled=%d\n", IsWindowEnabled(button) != FALSE);
  std::printf("memo.begin\n%s\nmemo.end\n", text.c_str());
  PostMessageA(form, WM_CLOSE, 0, 0);
  return WaitForExit(process) == 0 ? 0 : 1;
}

// A hidden child window of another program's form, made here so that it goes with the form: the
// form's destruction sends it WM_DESTROY and waits for this thread to handle it, answering messages
// sent to the form's own windows meanwhile. So the probe reads the memo as it stands when the form
// is destroyed.
struct Probe {
  HWND memo = nullptr;
  bool destroyed = false;
  std::string memoAtDestroy;
} probe;

LRESULT CALLBACK ProbeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    probe.destroyed = true;
    probe.memoAtDestroy = Text(probe.memo);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void AttachProbe(HWND form) {
  WNDCLASSA probeClass{};
  probeClass.lpfnWndProc = ProbeProcedure;
  probeClass.hInstance = GetModuleHandleA(nullptr);
  probeClass.lpszClassName = "RunvellProbe";
  // No WM_PARENTNOTIFY: the form sees nothing of the probe.
  if (!RegisterClassA(&probeClass) || CreateWindowExA(WS_EX_NOPARENTNOTIFY, "RunvellProbe", "", WS_CHILD, 0, 0, 0, 0,
                                                      form, nullptr, probeClass.hInstance, nullptr) == nullptr)
    Fail("cannot attach the probe to the form");
}

// The close request waits in the queue behind the click, so the run's first after-line step
// handles it. The probe shows what the memo held when the window went.
int CloseDuringRun(const char* program, const char* caption) {
  const PROCESS_INFORMATION process = Start(program);
  HWND form = FindForm(caption);
  probe.memo = Child(form, "Edit");
  HWND button = Child(form, "Button");
  AttachProbe(form);
  PostTogether(form, {{button, BM_CLICK}, {form, WM_CLOSE}});
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  std::printf("window.destroyed=%d\n", probe.destroyed);
  std::printf("memo.begin\n%s\nmemo.end\n", probe.memoAtDestroy.c_str());
  return WaitForExit(process) == 0 ? 0 : 1;
}

// The memo is read once a second: the program answers between its lines, so a read costs the run
// nothing while it counts.
int RunAndFollow(const char* program, const char* caption, int lines) {
  const PROCESS_INFORMATION process = Start(program);
  HWND form = FindForm(caption);
  HWND memo = Child(form, "Edit");
  PostMessageA(Child(form, "Button"), BM_CLICK, 0, 0);
  std::size_t printed = 0;
  int seen = 0;
  while (seen < lines) {
    if (WaitForSingleObject(process.hProcess, 1000) == WAIT_OBJECT_0) Fail("the program ended during the run");
    const std::string text = Text(memo);
    for (std::size_t end; seen < lines && (end = text.find("\r\n", printed)) != std::string::npos; printed = end + 2) {
      std::printf("line=%s\n", text.substr(printed, end - printed).c_str());
      ++seen;
    }
    std::fflush(stdout);
  }
  if (lines < 22) {
    TerminateProcess(process.hProcess, 0);
    std::printf("killed\n");
    return 0;
  }
  PostMessageA(form, WM_CLOSE, 0, 0);
  return WaitForExit(process) == 0 ? 0 : 1;
}

// A program started with its window shown, and the window's controls.
struct Opened {
  PROCESS_INFORMATION process;
  HWND form;
  HWND memo;
  HWND button;
};

Opened Open(const char* program, const char* caption) {
  const PROCESS_INFORMATION process = Start(program);
  HWND form = FindForm(caption);
  return {process, form, Child(form, "Edit"), Child(form, "Button")};
}

// Prints the memo's text, closes the window and waits for the program to end.
int PrintMemoAndClose(const Opened& opened, const std::string& memo) {
  std::printf("memo.begin\n%s\nmemo.end\n", memo.c_str());
  PostMessageA(opened.form, WM_CLOSE, 0, 0);
  return WaitForExit(opened.process) == 0 ? 0 : 1;
}

// One click of Start, handled while the driver waits: the click's run, or its refusal, is over
// when this returns.
void ClickAndWait(HWND button) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, 60000, &result) == 0) Fail("a click was not handled");
}

HWND ProgramFocus(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

void SendKey(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  // Home and End of their own block, not the numeric keypad's.
  const bool extended = key == VK_HOME || key == VK_END;
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  SendInput(1, &input, sizeof input);
}

// A key as the user types it: each "ctrl+" or "shift+" before it holds that key down around it.
void Type(const std::string& name) {
  std::string key = name;
  std::vector<WORD> held;
  for (const auto& [prefix, modifier] : {std::pair<std::string, WORD>{"ctrl+", VK_CONTROL}, {"shift+", VK_SHIFT}})
    if (key.rfind(prefix, 0) == 0) {
      held.push_back(modifier);
      key = key.substr(prefix.size());
    }
  const WORD code = key == "tab" ? VK_TAB : key == "return" ? VK_RETURN : key == "space" ? VK_SPACE
                  : key == "escape" ? VK_ESCAPE : key == "home" ? VK_HOME : key == "end" ? VK_END
                  : key == "x" ? 'X' : 0;
  if (code == 0) Fail("no such key");
  for (const WORD modifier : held) SendKey(modifier, false);
  SendKey(code, false);
  SendKey(code, true);
  for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier) SendKey(*modifier, true);
}

// The memo once the program has handled what it was sent: its input handled (WaitForInputIdle,
// which Wine's 16-bit tasks may answer early), then the memo unchanged for a second with every run
// it started ended, and holding text when what was sent is to leave some: a program slow to take
// its input, as on a busy machine, leaves the memo as it was for a while.
std::string SettledMemo(const PROCESS_INFORMATION& process, HWND memo, bool leavesText) {
  WaitForInputIdle(process.hProcess, 10000);
  std::string text = Text(memo);
  int unchanged = 0;
  WaitFor([&] {
    const std::string now = Text(memo);
    unchanged = now == text ? unchanged + 1 : 0;
    text = now;
    return unchanged >= 20 && (text.find("Start") == std::string::npos || EveryRunEnded(text)) &&
           (!leavesText || !text.empty());
  }, 60000, "the memo did not settle");
  return text;
}

int Keys(const char* program, const char* caption, const std::string& control, bool leavesText,
         const std::vector<std::string>& keys) {
  const Opened opened = Open(program, caption);
  HWND target = Child(opened.form, control.c_str());
  // The focus put where the user would have put it: through the program's input, shared with
  // this thread for the while.
  const DWORD thread = GetWindowThreadProcessId(opened.form, nullptr);
  // Put again until it holds: on a busy machine the program may still be giving its first control
  // the focus when the first SetFocus arrives.
  WaitFor([&] {
    SetForegroundWindow(opened.form);
    if (!AttachThreadInput(GetCurrentThreadId(), thread, TRUE)) Fail("cannot share the program's input");
    SetFocus(target);
    AttachThreadInput(GetCurrentThreadId(), thread, FALSE);
    Sleep(100);
    return ProgramFocus(thread) == target;
  }, 20000, "the control did not take the focus");
  std::printf("focus=%s\n", ClassOf(ProgramFocus(thread)).c_str());
  for (const std::string& key : keys) Type(key);
  return PrintMemoAndClose(opened, SettledMemo(opened.process, opened.memo, leavesText));
}

int Fill(const char* program, const char* caption) {
  const Opened opened = Open(program, caption);
  int runs = 0;
  bool refused = false;
  for (std::size_t length = 0; runs < 300 && !refused; ++runs) {
    ClickAndWait(opened.button);
    const std::size_t now = Text(opened.memo).size();
    refused = now == length;
    length = now;
  }
  std::printf("runs=%d\n", runs - refused);
  std::printf("refused=%d\n", refused);
  return PrintMemoAndClose(opened, Text(opened.memo));
}

int OutOfSpace(const char* program, const char* caption) {
  const Opened opened = Open(program, caption);
  ClickAndWait(opened.button);
  SendMessageA(opened.form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(opened.memo), EN_ERRSPACE),
               reinterpret_cast<LPARAM>(opened.memo));
  ClickAndWait(opened.button);
  return PrintMemoAndClose(opened, Text(opened.memo));
}

// Whether the screen shows `icon` at the top-left corner of `window`: every opaque pixel of the
// icon, drawn here, matches the screen. Icon handles do not cross processes; pixels do.
bool ScreenShowsIcon(HWND window, HICON icon) {
  RECT at;
  GetWindowRect(window, &at);
  const int width = GetSystemMetrics(SM_CXICON);
  const int height = GetSystemMetrics(SM_CYICON);
  HDC screen = GetDC(nullptr);
  HDC shot = CreateCompatibleDC(screen);
  HDC white = CreateCompatibleDC(screen);
  HDC black = CreateCompatibleDC(screen);
  HBITMAP bitmaps[] = {CreateCompatibleBitmap(screen, width, height), CreateCompatibleBitmap(screen, width, height),
                       CreateCompatibleBitmap(screen, width, height)};
  SelectObject(shot, bitmaps[0]);
  SelectObject(white, bitmaps[1]);
  SelectObject(black, bitmaps[2]);
  BitBlt(shot, 0, 0, width, height, screen, at.left, at.top, SRCCOPY);
  PatBlt(white, 0, 0, width, height, WHITENESS);
  PatBlt(black, 0, 0, width, height, BLACKNESS);
  DrawIcon(white, 0, 0, icon);
  DrawIcon(black, 0, 0, icon);
  int opaque = 0;
  int matching = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF pixel = GetPixel(white, x, y);
      if (pixel != GetPixel(black, x, y)) continue;
      ++opaque;
      matching += GetPixel(shot, x, y) == pixel;
    }
  }
  DeleteDC(shot);
  DeleteDC(white);
  DeleteDC(black);
  for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  return opaque > 0 && matching == opaque;
}

struct ProcessWindow {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindDialogOfProcess(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ProcessWindow*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && ClassOf(window) == "#32770" && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

int MessageBoxOf(const char* program) {
  const PROCESS_INFORMATION process = Start(program);
  ProcessWindow search{process.dwProcessId, nullptr};
  // As long as the program that would show it runs (see FindForm).
  WaitFor(
      [&] {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) Fail("the program ended before its message box");
        EnumWindows(FindDialogOfProcess, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      240000, "no message box appeared");
  HWND box = search.found;
  std::printf("box.caption=%s\n", Text(box).c_str());
  std::printf("box.owner=%p\n", static_cast<void*>(GetWindow(box, GW_OWNER)));
  std::printf("box.topmost=%d\n", (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if (ClassOf(child) == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
      const bool shown = SendMessageA(child, STM_GETICON, 0, 0) != 0;
      std::printf("box.icon=%s\n", !shown ? "none"
                                    : ScreenShowsIcon(child, LoadIconA(nullptr, MAKEINTRESOURCEA(32513))) ? "stop"  // IDI_HAND
                                    : ScreenShowsIcon(child, LoadIconA(nullptr, MAKEINTRESOURCEA(32515))) ? "warning"
                                    : "another");
    } else if (ClassOf(child) == "Static" && !Text(child).empty()) {
      std::printf("box.text=%s\n", Text(child).c_str());
    } else if (ClassOf(child) == "Button") {
      std::printf("box.button=%s\n", Text(child).c_str());
    }
  }
  std::fflush(stdout);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  WaitForExit(process);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The memo's text goes out as it is, CR LF and all.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::vector<std::string> args(argv, argv + argc);
  int result = 2;
  if (argc == 5 && args[1] == "form") result = Form(argv[2], argv[3], std::atoi(argv[4]));
  else if (argc == 4 && args[1] == "close-during-run") result = CloseDuringRun(argv[2], argv[3]);
  else if (argc == 5 && args[1] == "run") result = RunAndFollow(argv[2], argv[3], std::atoi(argv[4]));
  else if (argc == 3 && args[1] == "message-box") result = MessageBoxOf(argv[2]);
  else if (argc >= 6 && args[1] == "keys" && (args[5] == "text" || args[5] == "nothing"))
    result = Keys(argv[2], argv[3], args[4], args[5] == "text", {args.begin() + 6, args.end()});
  else if (argc == 4 && args[1] == "fill") result = Fill(argv[2], argv[3]);
  else if (argc == 4 && args[1] == "out-of-space") result = OutOfSpace(argv[2], argv[3]);
  else std::fprintf(stderr, "usage: see the top of win32_driver.cpp\n");
  std::fflush(stdout);
  return result;
}
