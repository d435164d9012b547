// Qt 6 Widgets backend of the form layer.
//
//   TApplication  a QApplication; Run is its event loop, ProcessMessages one pass over pending events
//   TForm         a top-level QWidget whose outer frame is kept at the form's bounds
//   TMemo         a QPlainTextEdit
//   TButton       a QPushButton
#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include "forms.h"
#include "native_qt.h"

namespace vcl {
namespace {

// The form's window: it asks the form before it closes, and keeps its outer frame at the bounds
// the form was given once the window manager has framed it.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(TForm* form) : form_(form) {}

  void SetOuterBounds(const TBounds& bounds) {
    outer_ = bounds;
    FitFrame();
  }
  [[nodiscard]] TBounds OuterBounds() const {
    const QRect frame = frameGeometry();
    return {frame.x(), frame.y(), frame.width(), frame.height()};
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (form_->CloseQuery()) event->accept();
    else event->ignore();
  }
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    // The frame's size is known only once the window manager has framed the window.
    if (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::WindowStateChange)
      FitFrame();
    return handled;
  }

 private:
  void FitFrame() {
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    const QSize client(outer_.Width - frameExtra.width(), outer_.Height - frameExtra.height());
    if (size() != client) resize(client);
    if (frameGeometry().topLeft() != QPoint(outer_.Left, outer_.Top)) move(outer_.Left, outer_.Top);
  }

  TForm* form_;
  TBounds outer_;
};

FormWidget* FormOf(const TForm* form) { return static_cast<FormWidget*>(form->Native()->widget); }

std::unique_ptr<NativeWindow> Wrap(QWidget* widget) {
  auto native = std::make_unique<NativeWindow>();
  native->widget = widget;
  return native;
}

QPlainTextEdit* EditOf(const TControl* memo) { return static_cast<QPlainTextEdit*>(memo->Native()->widget); }
QPushButton* ButtonOf(const TButton* button) { return static_cast<QPushButton*>(button->Native()->widget); }

int argumentCount = 1;
char programName[] = "runvell";
char* arguments[] = {programName, nullptr};

}  // namespace

// Application

TApplication::TApplication() {
  new QApplication(argumentCount, arguments);
  Application = this;
}

TApplication::~TApplication() {
  extraForms_.clear();
  mainForm_.reset();
  delete QApplication::instance();
  Application = nullptr;
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  QApplication::exec();
}

void* TApplication::MainFormHandle() const { return mainForm_ ? mainForm_->Native()->widget : nullptr; }

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Form

TForm::TForm() : native_(Wrap(new FormWidget(this))) {}

TForm::~TForm() {
  controls_.clear();  // the controls' widgets go before their parent's
}

void TForm::SetBounds(int Left, int Top, int Width, int Height) { FormOf(this)->SetOuterBounds({Left, Top, Width, Height}); }
TBounds TForm::Bounds() const { return FormOf(this)->OuterBounds(); }
void TForm::SetCaption(const std::string& Caption) { native_->widget->setWindowTitle(QString::fromStdString(Caption)); }
std::string TForm::Caption() const { return native_->widget->windowTitle().toStdString(); }

void TForm::SetFont(const TFont& Font) {
  QFont font(QString::fromStdString(Font.Name));
  font.setPixelSize(Font.Height < 0 ? -Font.Height : Font.Height);
  if (!QFontInfo(font).exactMatch()) {
    // No such family here: the toolkit's default family at the same size.
    QFont fallback = QApplication::font();
    fallback.setPixelSize(font.pixelSize());
    font = fallback;
  }
  native_->widget->setFont(font);
}

TFont TForm::Font() const {
  const QFontInfo info(native_->widget->font());
  return {info.family().toStdString(), -info.pixelSize()};
}

void TForm::Show() { native_->widget->show(); }
bool TForm::Visible() const { return native_->widget->isVisible(); }
void TForm::Close() { native_->widget->close(); }

void TForm::ApplyTabOrder() {
  const std::vector<TControl*> ordered = TabOrderList();
  for (std::size_t i = 1; i < ordered.size(); ++i)
    QWidget::setTabOrder(ordered[i - 1]->Native()->widget, ordered[i]->Native()->widget);
}

// Controls

TControl::TControl(TForm* Owner, std::unique_ptr<NativeWindow> native) : owner_(Owner), native_(std::move(native)) {
  native_->widget->setParent(Owner->Native()->widget);
  Owner->controls_.emplace_back(this);
}

TControl::~TControl() = default;

void TControl::SetBounds(int Left, int Top, int Width, int Height) { native_->widget->setGeometry(Left, Top, Width, Height); }

TBounds TControl::Bounds() const {
  const QRect r = native_->widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

TMemo::TMemo(TForm* Owner) : TControl(Owner, Wrap(new QPlainTextEdit)) {
  // A memo has no scroll bars unless asked for.
  EditOf(this)->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  EditOf(this)->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TStrings::Add(const rv::ShortString& S) {
  EditOf(memo_)->appendPlainText(QString::fromLatin1(S.data(), S.size()));
}

int TStrings::Count() const {
  const QPlainTextEdit* edit = EditOf(memo_);
  return edit->document()->isEmpty() ? 0 : edit->document()->blockCount();
}

std::string TStrings::Strings(int Index) const {
  return EditOf(memo_)->document()->findBlockByNumber(Index).text().toStdString();
}

std::string TStrings::Text() const { return EditOf(memo_)->toPlainText().toStdString(); }

TButton::TButton(TForm* Owner) : TControl(Owner, Wrap(new QPushButton)) {
  QObject::connect(ButtonOf(this), &QPushButton::clicked, [this] { Click(); });
}

void TButton::SetCaption(const std::string& Caption) { ButtonOf(this)->setText(QString::fromStdString(Caption)); }
std::string TButton::Caption() const { return ButtonOf(this)->text().toStdString(); }
bool TButton::Enabled() const { return ButtonOf(this)->isEnabled(); }

}  // namespace vcl
