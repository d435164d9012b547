// A small form/memo/button/application layer in the shape of the VCL's, written once over
// toolkit-neutral types. A backend (qt/, win32/) implements the native side; no toolkit type
// appears here.
//
//   TApplication   CreateForm, Run, ProcessMessages
//   TForm          bounds, caption, font; a close request waits until no event handler runs
//   TMemo          a multi-line editable text box whose Lines has Add
//   TButton        a push button with an OnClick event
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "short_string.h"

namespace vcl {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Makes an event of a member function: TNotifyEvent{Bind(this, &TForm1::Button1Click)}.
template <class T>
TNotifyEvent Bind(T* object, void (T::*method)(TObject*)) {
  return [object, method](TObject* Sender) { (object->*method)(Sender); };
}

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TBounds&, const TBounds&) = default;
};

struct TFont {
  std::string Name;
  int Height = 0;  // negative: the character height in pixels, as the VCL counts it
};

class TForm;
class TControl;

// What a backend keeps for each window or control.
struct NativeWindow;

class TControl : public TObject {
 public:
  ~TControl() override;
  void SetBounds(int Left, int Top, int Width, int Height);
  // As the toolkit has the control now.
  [[nodiscard]] TBounds Bounds() const;
  void SetTabOrder(int TabOrder);
  [[nodiscard]] int TabOrder() const { return tabOrder_; }
  [[nodiscard]] NativeWindow* Native() const { return native_.get(); }
  [[nodiscard]] TForm* Owner() const { return owner_; }

 protected:
  // The owner takes the control and frees it with itself.
  TControl(TForm* Owner, std::unique_ptr<NativeWindow> native);

 private:
  TForm* owner_;
  std::unique_ptr<NativeWindow> native_;
  int tabOrder_ = 0;
};

class TStrings {
 public:
  explicit TStrings(TControl* memo) : memo_(memo) {}
  // Appends the line as a new last line of the text.
  void Add(const rv::ShortString& S);
  [[nodiscard]] int Count() const;
  [[nodiscard]] std::string Strings(int Index) const;
  [[nodiscard]] std::string Text() const;

 private:
  TControl* memo_;
};

class TMemo : public TControl {
 public:
  explicit TMemo(TForm* Owner);
  TStrings* const Lines = &lines_;

 private:
  TStrings lines_{this};
};

class TButton : public TControl {
 public:
  explicit TButton(TForm* Owner);
  void SetCaption(const std::string& Caption);
  [[nodiscard]] std::string Caption() const;
  [[nodiscard]] bool Enabled() const;
  TNotifyEvent OnClick;
  // Runs OnClick as the toolkit's click does; the backend calls it.
  void Click();
};

class TForm : public TObject {
 public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The window's outer frame on the screen.
  void SetBounds(int Left, int Top, int Width, int Height);
  [[nodiscard]] TBounds Bounds() const;
  void SetCaption(const std::string& Caption);
  [[nodiscard]] std::string Caption() const;
  void SetFont(const TFont& Font);
  // The font the toolkit chose: the family asked for, or its default where there is none.
  [[nodiscard]] TFont Font() const;
  void Show();
  [[nodiscard]] bool Visible() const;
  // A close request, from the user or the program. While an event handler of the form runs it
  // waits, and takes effect once the last handler has returned.
  void Close();

  [[nodiscard]] NativeWindow* Native() const { return native_.get(); }

  // Every event handler of the form runs between these.
  void BeginHandler() { ++handlersRunning_; }
  void EndHandler();
  // Asked by the backend when a close request arrives: true if the window may close now.
  [[nodiscard]] bool CloseQuery();
  // The controls in tab order.
  [[nodiscard]] std::vector<TControl*> TabOrderList() const;

 private:
  friend class TControl;
  void ApplyTabOrder();

  std::unique_ptr<NativeWindow> native_;
  std::vector<std::unique_ptr<TControl>> controls_;
  int handlersRunning_ = 0;
  bool closeRequested_ = false;
};

class TApplication : public TObject {
 public:
  TApplication();
  ~TApplication() override;

  // Creates a form of class T into `reference`; the first form created is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>();
    reference = form.get();
    TakeForm(std::move(form));
  }
  // Shows the main form and handles messages until it is closed.
  void Run();
  // Handles every message waiting in the queue, then returns.
  void ProcessMessages();
  // The main form's native window, for backends that need to know it.
  [[nodiscard]] void* MainFormHandle() const;

 private:
  void TakeForm(std::unique_ptr<TForm> form);
  std::unique_ptr<TForm> mainForm_;
  std::vector<std::unique_ptr<TForm>> extraForms_;
};

extern TApplication* Application;

}  // namespace vcl
