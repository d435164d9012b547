// What a backend of the form layer implements: top-level windows, multi-line edits and push buttons
// of one windowing system, and the message loop. The windowed front end's second boundary with its
// platform, beside core/runtime.h (the clock, which it takes from the target's run-time). The layer (forms.cpp) calls these; the backend calls
// the layer back through the two functions at the end. Plain types only, so that a backend without a
// C++ library implements it as easily as one with.
#pragma once

#include <cstdint>

#include "short_string.h"

namespace vcl {

class TButton;
class TForm;

// What a backend made for a form or a control; only the backend looks inside.
struct NativeWindow;

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

struct TFont {
  rv::ShortString Name;
  int Height = 0;  // negative: the character height in pixels, as the VCL counts it
};

namespace native {

// Before the first window, and after the last one is gone.
void Initialize();
void Finalize();

// A top-level window, hidden until Show; its close requests go to CloseQuery(form).
NativeWindow* CreateForm(TForm* form);
// A multi-line edit the user can type in, without scroll bars, a child of `form`.
NativeWindow* CreateMemo(NativeWindow* form);
// A push button, a child of `form`; its clicks go to Click(button).
NativeWindow* CreateButton(NativeWindow* form, TButton* button);
void Destroy(NativeWindow* window);

// A top-level window's bounds are its outer frame on the screen; a control's, its place in the
// form's client area.
void SetBounds(NativeWindow* window, const TBounds& bounds);
// The title of a top-level window, the text of a button.
void SetCaption(NativeWindow* window, const rv::ShortString& caption);
// The form's font, which its controls show too. Where the family does not exist, the system's
// default family at that height.
void SetFont(NativeWindow* form, const TFont& font);
// Tab moves from `previous` to `control`; a null `previous` makes `control` the first tab stop.
void SetTabOrder(NativeWindow* previous, NativeWindow* control);

// Appends `line` to the edit as a new last line.
void AppendLine(NativeWindow* memo, const rv::ShortString& line);
// The room the edit keeps for what one click adds to it: a click is refused with a beep where the
// edit could not take `characters` more for it and for each click still being handled. 0 (the
// default): no click is refused for the edit's sake.
void SetRoomForAClick(NativeWindow* memo, std::uint32_t characters);
// The length of the window's text, and the text itself: at most size - 1 characters and a NUL are
// copied to `buffer`; returns the number of characters copied.
int GetTextLength(NativeWindow* window);
int GetText(NativeWindow* window, char* buffer, int size);

// Shows the top-level window; its first time, at its bounds.
void Show(NativeWindow* form);
// Asks the top-level window to close: the request goes through CloseQuery like the user's.
void Close(NativeWindow* form);

// Handles every message waiting in the queue, then returns.
void ProcessMessages();
// Handles messages until `mainForm` has closed.
void RunMessageLoop(NativeWindow* mainForm);

// The layer's side, called by the backend.
// The user clicked the button (or the system did on the user's behalf).
void Click(TButton* button);
// A close request for the form arrived: true if the window may close now. When false, the layer
// asks again through Close once it may.
bool CloseQuery(TForm* form);

}  // namespace native
}  // namespace vcl
