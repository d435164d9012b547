// Qt 6 Widgets backend of the form layer.
//
//   form      a top-level QWidget, its frame placed at the form's bounds when first shown
//   memo      a QPlainTextEdit; Tab and Shift+Tab leave it, as they leave every control
//   button    a QPushButton; its clicked signal is the layer's Click, by the mouse, Space or Enter
//   messages  a QApplication: RunMessageLoop is its event loop, ProcessMessages one pass over
//             the pending events
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "native.h"
#include "qt_test_hook.h"

namespace vcl::native {
namespace {

using qt::HandleOf;
using qt::WidgetOf;

QString ToQString(const rv::ShortString& text) {
  return QString::fromLatin1(text.data(), text.size());
}

// The form's window: it asks the form before it closes, and puts its outer frame at the form's
// bounds when it is first shown. The frame's size is known only once the window manager has framed
// the window, so the size is fitted once more then; after that the user moves and sizes it.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(TForm* form) : form_(form) {}

  void SetOuterBounds(const TBounds& bounds) {
    outer_ = bounds;
    Place();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (CloseQuery(form_))
      event->accept();
    else
      event->ignore();
  }
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show && !shown_) {
      shown_ = true;
      Place();
    } else if (shown_ && !framed_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
               FrameExtra() != QSize(0, 0)) {
      framed_ = true;
      Place();
    }
    return handled;
  }

 private:
  [[nodiscard]] QSize FrameExtra() const { return frameGeometry().size() - geometry().size(); }

  void Place() {
    const QSize client = QSize(outer_.Width, outer_.Height) - FrameExtra();
    if (size() != client) resize(client);
    // The position of a top-level widget is that of its frame.
    if (frameGeometry().topLeft() != QPoint(outer_.Left, outer_.Top)) move(outer_.Left, outer_.Top);
  }

  TForm* form_;
  TBounds outer_;
  bool shown_ = false;
  bool framed_ = false;
};

FormWidget* FormOf(NativeWindow* window) {
  return static_cast<FormWidget*>(WidgetOf(window));
}

QByteArray TextOf(NativeWindow* window) {
  QWidget* widget = WidgetOf(window);
  QString text;
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
    text = edit->toPlainText().replace('\n', "\r\n");
  else if (auto* button = qobject_cast<QAbstractButton*>(widget))
    text = button->text();
  else
    text = widget->windowTitle();
  return text.toLatin1();
}

int argumentCount = 1;
char programName[] = "runvell";
char* arguments[] = {programName, nullptr};

}  // namespace

void Initialize() {
  new QApplication(argumentCount, arguments);
}
void Finalize() {
  delete QApplication::instance();
}

NativeWindow* CreateForm(TForm* form) {
  return HandleOf(new FormWidget(form));
}

NativeWindow* CreateMemo(NativeWindow* form) {
  auto* edit = new QPlainTextEdit(WidgetOf(form));
  // A memo has no scroll bars unless asked for.
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setTabChangesFocus(true);
  return HandleOf(edit);
}

NativeWindow* CreateButton(NativeWindow* form, TButton* button) {
  auto* push = new QPushButton(WidgetOf(form));
  // Outside a dialog a push button takes only Space; Enter clicks it too.
  push->setAutoDefault(true);
  QObject::connect(push, &QPushButton::clicked, [button] { Click(button); });
  return HandleOf(push);
}

void Destroy(NativeWindow* window) {
  delete WidgetOf(window);
}

void SetBounds(NativeWindow* window, const TBounds& bounds) {
  QWidget* widget = WidgetOf(window);
  if (widget->isWindow())
    FormOf(window)->SetOuterBounds(bounds);
  else
    widget->setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
}

void SetCaption(NativeWindow* window, const rv::ShortString& caption) {
  QWidget* widget = WidgetOf(window);
  if (auto* button = qobject_cast<QAbstractButton*>(widget))
    button->setText(ToQString(caption));
  else
    widget->setWindowTitle(ToQString(caption));
}

void SetFont(NativeWindow* form, const TFont& font) {
  QFont chosen(ToQString(font.Name));
  chosen.setPixelSize(font.Height < 0 ? -font.Height : font.Height);
  if (!QFontInfo(chosen).exactMatch()) {
    // No such family here: the toolkit's default family at the same size.
    QFont fallback = QApplication::font();
    fallback.setPixelSize(chosen.pixelSize());
    chosen = fallback;
  }
  // The controls take their parent's font.
  WidgetOf(form)->setFont(chosen);
}

void SetTabOrder(NativeWindow* previous, NativeWindow* control) {
  // The first control created is the first in the focus chain.
  if (previous != nullptr) QWidget::setTabOrder(WidgetOf(previous), WidgetOf(control));
  // Qt's focus chain is a circle, in which two controls are always in order, and a window takes its
  // first focus from creation order. As a form gives it, the first control in tab order has the
  // focus when the window is first shown.
  QWidget* widget = WidgetOf(control);
  if (previous == nullptr && !widget->window()->isVisible()) widget->setFocus();
}

// As a Windows memo's lines are added: the caret to the end, a line break first where the last
// line holds text (typed by the user), then the line and its line break. So every line ends in a
// break, a copy of the memo ends with the last line's, and what the user types lands on a line of
// its own.
// A QPlainTextEdit takes text until memory runs out: it has the room for every click.
void SetRoomForAClick(NativeWindow* /*memo*/, std::uint32_t /*characters*/) {}

void AppendLine(NativeWindow* memo, const rv::ShortString& line) {
  auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(memo));
  const bool needsBreak = !edit->document()->lastBlock().text().isEmpty();
  edit->moveCursor(QTextCursor::End);
  edit->insertPlainText((needsBreak ? QStringLiteral("\n") : QString()) + ToQString(line) + QLatin1Char('\n'));
}

int GetTextLength(NativeWindow* window) {
  return static_cast<int>(TextOf(window).size());
}

int GetText(NativeWindow* window, char* buffer, int size) {
  if (size <= 0) return 0;
  const QByteArray text = TextOf(window);
  const int copied = std::min(static_cast<int>(text.size()), size - 1);
  std::copy_n(text.constData(), copied, buffer);
  buffer[copied] = '\0';
  return copied;
}

void Show(NativeWindow* form) {
  WidgetOf(form)->show();
}
void Close(NativeWindow* form) {
  WidgetOf(form)->close();
}

void ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void RunMessageLoop(NativeWindow* /*mainForm*/) {
  // The application quits when its last window has closed, and the main form is its only one.
  QApplication::exec();
}

}  // namespace vcl::native
