#include "Unit1.h"

#include "benchmark.h"
#include "deliverable.h"

TForm1* Form1 = nullptr;

namespace {

// The most characters one run adds to the memo: a line break before it, then its 22 lines with the
// longest stamp ("23:59:59.999") and label, each ended by CR LF. A click handled while runs go on
// nests its run in theirs, and theirs still add their remaining lines.
constexpr std::uint32_t kLongestStamp = 12;
constexpr std::uint32_t kLongestRun =
    2 + (rv::ShortString(rv::kStartText).size() + kLongestStamp + 2) +
    rv::kRounds * (rv::IntToStr(rv::kRounds).size() + rv::ShortString(rv::kRoundText).size() + kLongestStamp + 2) +
    (rv::ShortString(rv::kEndText).size() + kLongestStamp + 2);

}  // namespace

// The form resource TFORM1.
TForm1::TForm1() : Memo1(&memo1_), Button1(&button1_) {
  SetBounds(200, -2, 435, 483);
  SetCaption(rv::deliverable::kCaption);
  SetFont({"System", -13});

  Memo1->SetBounds(8, 8, 409, 401);
  Memo1->SetTabOrder(0);
  Memo1->SetRoomForAClick(kLongestRun);

  Button1->SetBounds(152, 416, 89, 33);
  Button1->SetCaption("Start");
  Button1->SetTabOrder(1);
  Button1->OnClick = vcl::TNotifyEvent(this, &TForm1::Button1Click);
}

// Performs one run, appending its lines to the memo and handling waiting messages after each line.
// A click handled there starts a nested run with counters of its own.
void TForm1::Button1Click(vcl::TObject* /*Sender*/) {
  rv::RunBenchmark<rv::deliverable::kRunSettings>([this](const rv::ShortString& line) { Memo1->Lines->Add(line); },
                                                  [] { vcl::Application->ProcessMessages(); });
}
