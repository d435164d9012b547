// What the Win32 and the Win16 backends do alike, written once over the few calls in which their
// APIs differ. Each backend gives an `Api` class of static functions:
//
//   Handle, Message, Position        its window handle, message record and memo position types
//   LineCount LineIndex LineLength TextLength SetCaret ReplaceSelection MemoCapacity
//                                    the EDIT messages the memo rules use
//   Peek Get IsQuit TranslateAndDispatch
//                                    the message queue
//   KeyDown Focus ShiftDown ControlOrAltDown SetFocus FormOf ButtonOf FirstChild NextSibling
//   IsTabStop                        what the keyboard rule needs
//   StackAllowsRun Beep              the stack's part of a click's rule, and the refusal
//
// The message loop does not use IsDialogMessage: that routine is made for dialogs and turns Enter
// and Escape into the commands of controls numbered IDOK and IDCANCEL, and gives a multi-line edit
// the Tab key. The keyboard rule here is the whole of what the form's keys do beyond the controls'
// own: Tab and Shift+Tab move between the tab stops, Enter on a push button clicks it; every other
// key goes to the control that has the focus.
//
// A click is handled only when its handler can end whole: while it runs, the clicks it interrupts
// are still to finish, so the memo must have the room the form asks for a click (SetRoomForAClick)
// for each of them and one more, and the stack room for one more (Api::StackAllowsRun). A click that
// finds less is refused with a beep, and every line already in the memo stays where it is.
#pragma once

#include <cstdint>

#include "native.h"
#include "short_string.h"

namespace vcl::windows {

// Control ids start above IDOK..IDHELP (1..9), so that no code of the system's that knows those ids
// takes a key on a control for a dialog's command.
inline constexpr std::uint16_t kFirstControlId = 100;

inline constexpr std::uint16_t kKeyTab = 0x09;     // VK_TAB
inline constexpr std::uint16_t kKeyReturn = 0x0D;  // VK_RETURN

// A ShortString as the NUL-terminated text the APIs take.
struct Text {
  explicit Text(const rv::ShortString& text) {
    for (int i = 0; i < text.size(); ++i) chars[i] = text[static_cast<std::uint8_t>(i)];
    chars[text.size()] = '\0';
  }
  char chars[rv::ShortString::kCapacity + 1];
};

// The text appended to a memo for one line: CR LF first where the text so far does not end in a
// line break, then the line and its CR LF, NUL-terminated.
struct AppendedLine {
  AppendedLine(const rv::ShortString& line, bool needsBreak) {
    int length = 0;
    if (needsBreak) {
      chars[length++] = '\r';
      chars[length++] = '\n';
    }
    for (int i = 0; i < line.size(); ++i) chars[length++] = line[static_cast<std::uint8_t>(i)];
    chars[length++] = '\r';
    chars[length++] = '\n';
    chars[length] = '\0';
  }
  char chars[2 + rv::ShortString::kCapacity + 3];
};

template <class Api>
class Backend {
 public:
  using Handle = typename Api::Handle;
  using Message = typename Api::Message;
  using Position = typename Api::Position;

  static void Initialize() {
    quitWith_ = Handle{};
    quitReceived_ = false;
    clicksGoingOn_ = 0;
    memo_ = Handle{};
    roomForAClick_ = 0;
    spaceRefusedAt_ = ~std::uint32_t{0};
  }

  // The edit whose room decides whether a click may be handled, and the room one click takes.
  static void KeepRoom(Handle edit, std::uint32_t characters) {
    memo_ = edit;
    roomForAClick_ = characters;
    spaceRefusedAt_ = ~std::uint32_t{0};
  }

  // Every line of the memo ends in CR LF; text typed without one gets it first. The last line is
  // empty exactly when the text is empty or ends in a line break.
  static void AppendLine(Handle edit, const rv::ShortString& line) {
    const Position lastLine = Api::LineCount(edit) - 1;
    const bool needsBreak = Api::LineLength(edit, Api::LineIndex(edit, lastLine)) != 0;
    const AppendedLine text(line, needsBreak);
    Api::SetCaret(edit, Api::TextLength(edit));
    Api::ReplaceSelection(edit, text.chars);
  }

  // The memo said it could not take more text (EN_ERRSPACE): what it holds is what it can hold.
  static void MemoOutOfSpace(Handle edit) {
    if (edit == memo_) spaceRefusedAt_ = Api::TextLength(edit);
  }

  // A click of `button`, by mouse or key: handled when the memo and the stack have room for it.
  static void Click(TButton* button) {
    if (!Api::StackAllowsRun() || !MemoHasRoomForOneClickMore()) {
      Api::Beep();
      return;
    }
    ++clicksGoingOn_;
    native::Click(button);
    --clicksGoingOn_;
  }

  // The main form is destroyed: the message loop ends.
  static void QuitWith(Handle mainForm) { quitWith_ = mainForm; }
  [[nodiscard]] static bool EndsTheLoop(Handle destroyed) { return destroyed == quitWith_; }

  static void ProcessMessages() {
    Message message;
    while (Api::Peek(message)) {
      if (Api::IsQuit(message)) {
        // The loop of RunMessageLoop ends at once when the handler returns.
        quitReceived_ = true;
        break;
      }
      Dispatch(message);
    }
  }

  static void RunMessageLoop(Handle mainForm) {
    QuitWith(mainForm);
    Message message;
    while (!quitReceived_ && Api::Get(message)) Dispatch(message);
  }

 private:
  static bool MemoHasRoomForOneClickMore() {
    if (memo_ == Handle{}) return true;
    std::uint32_t capacity = Api::MemoCapacity(memo_);
    if (spaceRefusedAt_ < capacity) capacity = spaceRefusedAt_;
    const std::uint32_t needed = std::uint32_t{Api::TextLength(memo_)} + (clicksGoingOn_ + 1) * roomForAClick_;
    return needed <= capacity;
  }

  // The tab stop after `from` among the form's controls, or before it, round from the last to the
  // first: the controls' z-order, which is the tab order the layer set.
  static Handle NextTabStop(Handle form, Handle from, bool backwards) {
    constexpr int kMaxStops = 8;
    Handle stops[kMaxStops];
    int count = 0;
    int at = -1;
    for (Handle child = Api::FirstChild(form); child != Handle{} && count < kMaxStops; child = Api::NextSibling(child)) {
      if (!Api::IsTabStop(child)) continue;
      if (child == from) at = count;
      stops[count++] = child;
    }
    if (count == 0) return Handle{};
    if (at < 0) return stops[backwards ? count - 1 : 0];
    return stops[(at + (backwards ? count - 1 : 1)) % count];
  }

  // The keyboard rule, then the control's own handling.
  static void Dispatch(Message& message) {
    const std::uint16_t key = Api::KeyDown(message);
    if ((key == kKeyTab || key == kKeyReturn) && !Api::ControlOrAltDown()) {
      const Handle focus = Api::Focus();
      const Handle form = focus == Handle{} ? Handle{} : Api::FormOf(focus);
      if (form != Handle{} && key == kKeyTab) {
        const Handle next = NextTabStop(form, focus, Api::ShiftDown());
        if (next != Handle{}) Api::SetFocus(next);
        return;
      }
      if (TButton* button = form == Handle{} ? nullptr : Api::ButtonOf(focus)) {
        Click(button);
        return;
      }
    }
    Api::TranslateAndDispatch(message);
  }

  static inline Handle quitWith_{};
  static inline bool quitReceived_ = false;
  static inline std::uint32_t clicksGoingOn_ = 0;
  static inline std::uint32_t roomForAClick_ = 0;
  static inline Handle memo_{};
  static inline std::uint32_t spaceRefusedAt_ = ~std::uint32_t{0};
};

}  // namespace vcl::windows
