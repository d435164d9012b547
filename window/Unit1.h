// The main form: a memo and a Start button; every click performs one benchmark run.
#pragma once

#include "forms.h"

class TForm1 : public vcl::TForm {
 public:
  TForm1();
  vcl::TMemo* Memo1;
  vcl::TButton* Button1;
  void Button1Click(vcl::TObject* Sender);
};

extern TForm1* Form1;
