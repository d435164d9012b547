// A small form/memo/button/application layer in the shape of the VCL's, written once over the
// native interface of native.h that each backend (qt/, win32/, ...) implements.
//
//   TApplication   CreateForm, Run, ProcessMessages
//   TForm          bounds, caption, font; a close request waits until no event handler runs
//   TMemo          a multi-line editable text box whose Lines has Add
//   TButton        a push button with an OnClick event
//
// It uses no heap, no exceptions and no C++ library, so that it builds for targets that have none:
// a form owns its controls as members, an event is an object and a method, text is a ShortString.
#pragma once

#include <new>

#include "native.h"
#include "short_string.h"

namespace vcl {

class TObject {};

// An event handler: a method of an object, as the VCL's "procedure of object" is.
//   Button1->OnClick = vcl::TNotifyEvent(this, &TForm1::Button1Click);
class TNotifyEvent {
 public:
  TNotifyEvent() = default;
  template <class T>
  TNotifyEvent(T* object, void (T::*method)(TObject* Sender)) : object_(object), method_(static_cast<Method>(method)) {}

  explicit operator bool() const { return object_ != nullptr; }
  void operator()(TObject* Sender) const { (object_->*method_)(Sender); }

 private:
  using Method = void (TObject::*)(TObject* Sender);
  TObject* object_ = nullptr;
  Method method_ = nullptr;
};

// A window of the backend's, destroyed with the object.
class TWinControl : public TObject {
 public:
  TWinControl(const TWinControl&) = delete;
  TWinControl& operator=(const TWinControl&) = delete;

  void SetBounds(int Left, int Top, int Width, int Height);
  // The length of the window's text, and the text: at most BufSize - 1 characters and a NUL;
  // returns the number copied. A memo's lines are separated by CR LF.
  [[nodiscard]] int GetTextLen() const;
  int GetTextBuf(char* Buffer, int BufSize) const;
  [[nodiscard]] NativeWindow* Handle() const { return handle_; }

 protected:
  explicit TWinControl(NativeWindow* handle) : handle_(handle) {}
  ~TWinControl() { native::Destroy(handle_); }

 private:
  NativeWindow* handle_;
};

class TForm;

// A control on a form.
class TControl : public TWinControl {
 public:
  void SetTabOrder(int TabOrder);

 protected:
  TControl(TForm* Owner, NativeWindow* handle);
  ~TControl();
  [[nodiscard]] TForm* Owner() const { return owner_; }

 private:
  friend class TForm;
  TForm* owner_;
  int tabOrder_ = 0;
  TControl* nextInTabOrder_ = nullptr;
};

class TMemo;

class TStrings {
 public:
  // Appends the line as a new last line of the text.
  void Add(const rv::ShortString& S);

 private:
  friend class TMemo;
  explicit TStrings(TMemo* memo) : memo_(memo) {}
  TMemo* memo_;
};

class TMemo : public TControl {
 public:
  explicit TMemo(TForm* Owner);
  TStrings* const Lines = &lines_;
  // The characters one click's handler may add: a click that would find less room is refused.
  void SetRoomForAClick(std::uint32_t Characters);

 private:
  TStrings lines_{this};
};

class TButton : public TControl {
 public:
  explicit TButton(TForm* Owner);
  void SetCaption(const rv::ShortString& Caption);
  // Runs OnClick, as a click of the user does.
  void Click();
  TNotifyEvent OnClick;
};

class TForm : public TWinControl {
 public:
  TForm();

  // The window's outer frame on the screen (SetBounds), its title and the font its controls show.
  void SetCaption(const rv::ShortString& Caption);
  void SetFont(const TFont& Font);
  void Show();
  // A close request, from the user or the program. While an event handler of the form runs it
  // waits, and takes effect once the last handler has returned.
  void Close();

 private:
  friend class TControl;
  friend class TButton;
  friend bool native::CloseQuery(TForm* form);

  // Every event handler of the form runs between these.
  void BeginHandler() { ++handlersRunning_; }
  void EndHandler();
  bool CloseQuery();
  // Keeps the controls sorted by TabOrder, earlier ones first among equals, and tells the backend.
  void PlaceInTabOrder(TControl* control);
  void RemoveFromTabOrder(TControl* control);

  TControl* firstInTabOrder_ = nullptr;
  int handlersRunning_ = 0;
  bool closeRequested_ = false;
};

class TApplication : public TObject {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Creates a form of class T into `Reference`; the first form created is the main form. A form
  // lives in static storage of its class, so there is one form of each class at a time; the
  // application destroys it.
  template <class T>
  void CreateForm(T*& Reference) {
    alignas(T) static unsigned char storage[sizeof(T)];
    T* form = new (storage) T;
    Reference = form;
    KeepForm(form, [](TForm* created) { static_cast<T*>(created)->~T(); });
  }
  // Shows the main form and handles messages until it is closed.
  void Run();
  // Handles every message waiting in the queue, then returns.
  void ProcessMessages();

 private:
  using Destructor = void (*)(TForm* form);
  void KeepForm(TForm* form, Destructor destroy);

  static constexpr int kMaxForms = 4;
  TForm* forms_[kMaxForms] = {};
  Destructor destructors_[kMaxForms] = {};
  int formCount_ = 0;
};

extern TApplication* Application;

}  // namespace vcl
