#include "Unit1.h"

#include "benchmark.h"
#include "deliverable.h"

TForm1* Form1 = nullptr;

// The form resource TFORM1.
TForm1::TForm1() : Memo1(&memo1_), Button1(&button1_) {
  SetBounds(200, -2, 435, 483);
  SetCaption(rv::deliverable::kCaption);
  SetFont({"System", -13});

  Memo1->SetBounds(8, 8, 409, 401);
  Memo1->SetTabOrder(0);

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
