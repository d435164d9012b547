// Form1 offscreen, with the loop bound of 3: its properties, and its runs driven through the real
// Qt widgets as clicks and close requests arrive between lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Unit1.h"
#include "deliverable.h"
#include "qt_test_hook.h"

namespace {

using rv::deliverable::kCaption;

// Ends the test program, naming what it was waiting for, when `what` has not come within `limit`:
// a step that never returns (a close request lost, a run that does not end) fails at once and says
// which, rather than holding the test until ctest's own limit.
class Deadline {
 public:
  Deadline(std::string what, std::chrono::seconds limit)
      : what_(std::move(what)), watcher_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            std::fprintf(stderr, "hung: %s did not come within %lld s\n", what_.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~Deadline() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread watcher_;
};

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    deadline_ = std::make_unique<Deadline>(std::string("the end of ") + test->name(), std::chrono::seconds(60));
    application_ = std::make_unique<vcl::TApplication>();
    vcl::Application->CreateForm(Form1);
    Form1->Show();
  }
  void TearDown() override {
    application_.reset();
    Form1 = nullptr;
    deadline_.reset();
  }

  static QPlainTextEdit* Memo() { return vcl::qt::WidgetOf<QPlainTextEdit>(Form1->Memo1); }
  static QPushButton* Button() { return vcl::qt::WidgetOf<QPushButton>(Form1->Button1); }
  static QWidget* Window() { return vcl::qt::WidgetOf(Form1); }

  // The memo's lines; the line break that ends the last opens no line of its own.
  static int MemoLineCount() {
    const QTextDocument* text = Memo()->document();
    return text->isEmpty() ? 0 : text->blockCount() - (text->lastBlock().text().isEmpty() ? 1 : 0);
  }
  static std::vector<std::string> MemoLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < MemoLineCount(); ++i)
      lines.push_back(Memo()->document()->findBlockByNumber(i).text().toStdString());
    return lines;
  }

  // Does `action` once, queued, when the memo first holds `lines` lines: it is then handled by the
  // after-line step of that line, as a user's click or close would be.
  static void WhenMemoHolds(int lines, std::function<void()> action) {
    auto* connection = new QMetaObject::Connection;
    *connection = QObject::connect(Memo(), &QPlainTextEdit::textChanged, [=] {
      if (MemoLineCount() != lines) return;
      QObject::disconnect(*connection);
      delete connection;
      QTimer::singleShot(0, action);
    });
  }

  std::unique_ptr<Deadline> deadline_;
  std::unique_ptr<vcl::TApplication> application_;
};

// The widget Tab moves the focus to from `widget`.
QWidget* NextTabStop(QWidget* widget) {
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && !((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(next->window())))
    next = next->nextInFocusChain();
  return next;
}

// The labels of a run's lines, "Start" and "End" included, in memo order. Each line is its fixed
// text exactly ("Start ....  ", the label and ".  ", "End..  "), then a plain stamp.
std::vector<std::string> Labels(const std::vector<std::string>& lines) {
  std::vector<std::string> labels;
  const std::regex line(R"((?:(Start) \.\.\.\.  |(End)\.\.  |(\d+)\.  )\d{1,2}:\d{1,2}:\d{1,2}\.\d{1,3})");
  for (const std::string& text : lines) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(text, match, line)) << text;
    labels.push_back(match[1].matched ? match[1] : match[2].matched ? match[2] : match[3]);
  }
  return labels;
}

std::vector<std::string> OneRun() {
  std::vector<std::string> labels{"Start"};
  for (int round = 1; round <= 20; ++round) labels.push_back(std::to_string(round));
  labels.emplace_back("End");
  return labels;
}

// Each window's caption, as its users know it: a literal, never the table the build reads.
std::string ExpectedCaption() {
  const std::string name = rv::deliverable::kName;
  if (name == "rvwin32") return "Runvell (QX)";
  if (name == "rvwin16") return "Runvell (QV)";
  return "no caption known for " + name;
}

TEST_F(Form1Test, PropertiesOfTheFormResource) {
  EXPECT_EQ(Window()->windowTitle().toStdString(), ExpectedCaption());
  EXPECT_EQ(kCaption, ExpectedCaption());
  EXPECT_EQ(Window()->frameGeometry(), QRect(200, -2, 435, 483));
  EXPECT_EQ(Memo()->geometry(), QRect(8, 8, 409, 401));
  EXPECT_EQ(Button()->geometry(), QRect(152, 416, 89, 33));
  EXPECT_EQ(Button()->text().toStdString(), "Start");
  EXPECT_FALSE(Memo()->isReadOnly());
  EXPECT_EQ(NextTabStop(Memo()), Button()) << "Tab goes from the memo to the button";
  EXPECT_EQ(NextTabStop(Button()), Memo());
  const QFontInfo font(Memo()->font());
  EXPECT_EQ(font.pixelSize(), 13);
  const bool hasSystem = QFontDatabase::families().contains("System");
  EXPECT_EQ(font.family(), hasSystem ? QString("System") : QFontInfo(QApplication::font()).family());
}

TEST_F(Form1Test, TheWindowStaysWhereItIsMovedAndSized) {
  Window()->move(500, 300);
  Window()->resize(300, 200);
  vcl::Application->ProcessMessages();
  EXPECT_EQ(Window()->frameGeometry().topLeft(), QPoint(500, 300));
  EXPECT_EQ(Window()->size(), QSize(300, 200));
}

TEST_F(Form1Test, OneClickAppendsOneRun) {
  Form1->Memo1->Lines->Add("typed by the user");
  Button()->click();
  std::vector<std::string> lines = MemoLines();
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[0], "typed by the user") << "the memo is never cleared";
  std::string text(static_cast<std::size_t>(Form1->Memo1->GetTextLen()) + 1, '\0');
  text.resize(static_cast<std::size_t>(Form1->Memo1->GetTextBuf(text.data(), static_cast<int>(text.size()))));
  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  EXPECT_EQ(text, joined) << "the layer reads the memo's lines each ended by CR LF, as a Windows memo's";
  lines.erase(lines.begin());
  EXPECT_EQ(Labels(lines), OneRun());
  EXPECT_TRUE(Button()->isEnabled());
}

TEST_F(Form1Test, TextTypedDuringARunLandsOnALineOfItsOwn) {
  // Typed at the caret after the round 2 line, as a user types while the run counts.
  WhenMemoHolds(3, [] { Memo()->insertPlainText("note"); });
  Button()->click();
  std::vector<std::string> lines = MemoLines();
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[3], "note");
  lines.erase(lines.begin() + 3);
  EXPECT_EQ(Labels(lines), OneRun());
  // A copy of the memo (select all, copy) ends with the end line's line break.
  EXPECT_TRUE(Memo()->toPlainText().endsWith('\n')) << Memo()->toPlainText().right(40).toStdString();
}

TEST_F(Form1Test, ClickDuringARunNestsACompleteSecondRun) {
  WhenMemoHolds(6, [] { Button()->click(); });  // after the round 5 line
  Button()->click();
  const std::vector<std::string> run = OneRun();
  // The outer run up to round 5, the whole inner run, the rest of the outer run.
  std::vector<std::string> expected(run.begin(), run.begin() + 6);
  expected.insert(expected.end(), run.begin(), run.end());
  expected.insert(expected.end(), run.begin() + 6, run.end());
  EXPECT_EQ(Labels(MemoLines()), expected);
}

TEST_F(Form1Test, RunsInARowStayInOrderWithStampsNotGoingBack) {
  for (int run = 0; run < 3; ++run) Button()->click();
  const std::vector<std::string> lines = MemoLines();
  ASSERT_EQ(lines.size(), 66u);
  long previous = -1;
  const std::regex stamp(R"((\d+):(\d+):(\d+)\.(\d+)$)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(Labels({lines[i]})[0], OneRun()[i % 22]);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[i], m, stamp));
    const long value = ((std::stol(m[1]) * 60 + std::stol(m[2])) * 60 + std::stol(m[3])) * 1000 + std::stol(m[4]);
    EXPECT_GE(value, previous) << lines[i];
    previous = value;
  }
}

TEST_F(Form1Test, CloseDuringARunTakesEffectAfterTheRun) {
  // The memo's line counts at the lines that arrived when the window was no longer shown.
  std::vector<int> linesAfterTheWindowWent;
  const QMetaObject::Connection watch = QObject::connect(Memo(), &QPlainTextEdit::textChanged, [&] {
    if (!Window()->isVisible()) linesAfterTheWindowWent.push_back(MemoLineCount());
  });
  WhenMemoHolds(6, [] { Window()->close(); });
  QTimer::singleShot(0, [] { Button()->click(); });
  {
    const Deadline closed("the window's close, asked for during the run (Application->Run returns with it)",
                          std::chrono::seconds(30));
    vcl::Application->Run();  // returns once the main form has closed
  }
  QObject::disconnect(watch);
  EXPECT_EQ(Labels(MemoLines()), OneRun());
  EXPECT_EQ(linesAfterTheWindowWent, std::vector<int>{}) << "the window stays until the end line";
  EXPECT_FALSE(Window()->isVisible());
}

TEST_F(Form1Test, MillisecondsOfThe16BitWindowAreMultiplesOf10) {
  if (std::string(rv::deliverable::kName) != "rvwin16") GTEST_SKIP() << "rvwin16 only";
  for (int run = 0; run < 5; ++run) Button()->click();
  const std::regex fraction(R"(\.(\d+)$)");
  for (const std::string& line : MemoLines()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, fraction)) << line;
    EXPECT_EQ(std::stoi(m[1]) % 10, 0) << line;
  }
}

}  // namespace
