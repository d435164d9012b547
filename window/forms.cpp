// The form layer over the native interface: events, the deferred close, tab order and the forms'
// lifetime. Nothing here knows the windowing system.
#include "forms.h"

#include "native.h"

namespace vcl {

// Passes calls on windows and controls to the backend and keeps the state it does not hold: a
// linked list of each form's controls, a count of handlers in progress, and the application's
// table of forms. A click comes back from the backend through native::Click and runs OnClick
// inside that count, and a close request is answered from it. The TApplication object must exist
// before a form does, since its constructor initializes the backend.
TApplication* Application = nullptr;

// Window and controls

void TWinControl::SetBounds(int Left, int Top, int Width, int Height) {
  native::SetBounds(handle_, {Left, Top, Width, Height});
}

int TWinControl::GetTextLen() const {
  return native::GetTextLength(handle_);
}
int TWinControl::GetTextBuf(char* Buffer, int BufSize) const {
  return native::GetText(handle_, Buffer, BufSize);
}

TControl::TControl(TForm* Owner, NativeWindow* handle) : TWinControl(handle), owner_(Owner) {
  owner_->PlaceInTabOrder(this);
}

TControl::~TControl() {
  // Runs while the window still exists: the base destructor destroys it afterwards.
  owner_->RemoveFromTabOrder(this);
}

void TControl::SetTabOrder(int TabOrder) {
  // Unlinks first, because inserting a control that is still linked would corrupt the list.
  owner_->RemoveFromTabOrder(this);
  tabOrder_ = TabOrder;
  owner_->PlaceInTabOrder(this);
}

TMemo::TMemo(TForm* Owner) : TControl(Owner, native::CreateMemo(Owner->Handle())) {}

void TStrings::Add(const rv::ShortString& S) {
  native::AppendLine(memo_->Handle(), S);
}

void TMemo::SetRoomForAClick(std::uint32_t Characters) {
  native::SetRoomForAClick(Handle(), Characters);
}

TButton::TButton(TForm* Owner) : TControl(Owner, native::CreateButton(Owner->Handle(), this)) {}

void TButton::SetCaption(const rv::ShortString& Caption) {
  native::SetCaption(Handle(), Caption);
}

void TButton::Click() {
  TForm* form = Owner();
  form->BeginHandler();
  if (OnClick) OnClick(this);
  form->EndHandler();
}

// Form

TForm::TForm() : TWinControl(native::CreateForm(this)) {}

void TForm::SetCaption(const rv::ShortString& Caption) {
  native::SetCaption(Handle(), Caption);
}
void TForm::SetFont(const TFont& Font) {
  native::SetFont(Handle(), Font);
}
void TForm::Show() {
  native::Show(Handle());
}
void TForm::Close() {
  native::Close(Handle());
}

void TForm::EndHandler() {
  --handlersRunning_;
  // With a click nested in another the count is 2; a close then is refused and noted. The inner
  // return leaves 1, the outer 0, and only then is Close called again.
  if (handlersRunning_ == 0 && closeRequested_) {
    closeRequested_ = false;
    Close();
  }
}

bool TForm::CloseQuery() {
  if (handlersRunning_ == 0) return true;
  closeRequested_ = true;
  return false;
}

void TForm::PlaceInTabOrder(TControl* control) {
  TControl* previous = nullptr;
  TControl* next = firstInTabOrder_;
  // Passing equals puts a newcomer behind them. With memo and button both at 0, setting the memo
  // to 0 again moves it behind the button; setting the button to 1 then puts it last.
  while (next != nullptr && next->tabOrder_ <= control->tabOrder_) {
    previous = next;
    next = next->nextInTabOrder_;
  }
  control->nextInTabOrder_ = next;
  (previous != nullptr ? previous->nextInTabOrder_ : firstInTabOrder_) = control;
  native::SetTabOrder(previous != nullptr ? previous->Handle() : nullptr, control->Handle());
  if (next != nullptr) native::SetTabOrder(control->Handle(), next->Handle());
}

void TForm::RemoveFromTabOrder(TControl* control) {
  // Walks the links themselves, so removing the first control needs no special case.
  for (TControl** link = &firstInTabOrder_; *link != nullptr; link = &(*link)->nextInTabOrder_) {
    if (*link == control) {
      *link = control->nextInTabOrder_;
      control->nextInTabOrder_ = nullptr;
      return;
    }
  }
}

// Application

TApplication::TApplication() {
  native::Initialize();
  Application = this;
}

TApplication::~TApplication() {
  // The last form created goes first.
  while (formCount_ > 0) {
    --formCount_;
    destructors_[formCount_](forms_[formCount_]);
  }
  // Comes after the loop, as the backend may end only once the forms' windows are gone.
  native::Finalize();
  Application = nullptr;
}

void TApplication::KeepForm(TForm* form, Destructor destroy) {
  if (formCount_ == kMaxForms) __builtin_trap();  // more forms than the program was made for
  forms_[formCount_] = form;
  destructors_[formCount_] = destroy;
  ++formCount_;
}

void TApplication::Run() {
  if (formCount_ == 0) return;
  forms_[0]->Show();
  native::RunMessageLoop(forms_[0]->Handle());
}

void TApplication::ProcessMessages() {
  native::ProcessMessages();
}

// Calls from the backend

namespace native {

void Click(TButton* button) {
  button->Click();
}
bool CloseQuery(TForm* form) {
  return form->CloseQuery();
}

}  // namespace native
}  // namespace vcl
