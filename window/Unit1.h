// The main form: a memo and a Start button; every click performs one benchmark run.
#pragma once

#include "forms.h"

class TForm1 : public vcl::TForm {
 public:
  TForm1();
  vcl::TMemo* const Memo1;
  vcl::TButton* const Button1;
  void Button1Click(vcl::TObject* Sender);

 private:
  vcl::TMemo memo1_{this};
  vcl::TButton button1_{this};
};

extern TForm1* Form1;
