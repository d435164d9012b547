// A backend that does nothing, so that the form layer, Unit1 and the windowed program's entry link
// in the freestanding check as they would over a real 16-bit backend.
#include "native.h"

namespace vcl::native {

void Initialize() {}
void Finalize() {}
NativeWindow* CreateForm(TForm* /*form*/) {
  return nullptr;
}
NativeWindow* CreateMemo(NativeWindow* /*form*/) {
  return nullptr;
}
NativeWindow* CreateButton(NativeWindow* /*form*/, TButton* /*button*/) {
  return nullptr;
}
void Destroy(NativeWindow* /*window*/) {}
void SetBounds(NativeWindow* /*window*/, const TBounds& /*bounds*/) {}
void SetCaption(NativeWindow* /*window*/, const rv::ShortString& /*caption*/) {}
void SetFont(NativeWindow* /*form*/, const TFont& /*font*/) {}
void SetTabOrder(NativeWindow* /*previous*/, NativeWindow* /*control*/) {}
void AppendLine(NativeWindow* /*memo*/, const rv::ShortString& /*line*/) {}
void SetRoomForAClick(NativeWindow* /*memo*/, std::uint32_t /*characters*/) {}
int GetTextLength(NativeWindow* /*window*/) {
  return 0;
}
int GetText(NativeWindow* /*window*/, char* /*buffer*/, int /*size*/) {
  return 0;
}
void Show(NativeWindow* /*form*/) {}
void Close(NativeWindow* /*form*/) {}
void ProcessMessages() {}
void RunMessageLoop(NativeWindow* /*mainForm*/) {}

}  // namespace vcl::native
