// The windowed program: create the main form, handle messages until it is closed, end.
#include "Unit1.h"

int main() {
  vcl::TApplication application;
  vcl::Application->CreateForm(Form1);
  vcl::Application->Run();
  return 0;
}
