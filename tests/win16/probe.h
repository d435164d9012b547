// What the test tasks call (probe_calls.S) and how they report: a message box of their findings,
// read by the window driver under Wine.
#pragma once

#include <cstdint>

#include "win16.h"

extern "C" {
std::uint16_t ProbeLocalCountFree();
std::uint16_t ProbeLocalSize(std::uint16_t handle);
std::uint16_t ProbeGetNumTasks();
void ProbeYield();
std::uint16_t ProbeWinExec(const char* commandLine, std::uint16_t show);
std::uint16_t ProbeCreateWindow(const char* className, const char* caption, std::uint32_t style, std::int16_t x,
                                std::int16_t y, std::int16_t width, std::int16_t height, std::uint16_t parent,
                                std::uint16_t menuOrId, std::uint16_t instance, std::uint32_t parameter);
void ProbeSetWindowText(std::uint16_t window, const char* text);
std::uint32_t ProbeSendMessage(std::uint16_t window, std::uint16_t message, std::uint16_t wParam,
                               std::uint32_t lParam);
}

namespace probe {

// Text of name=value findings, values in hexadecimal: "heap=8140 free=1F20".
class Findings {
 public:
  void Add(const char* name, std::uint16_t value) {
    if (length_ != 0) Put(' ');
    while (*name != '\0') Put(*name++);
    Put('=');
    for (int shift = 12; shift >= 0; shift -= 4) Put("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
  // Shown in a message box with the information icon; returns when it is dismissed.
  void Show() {
    text_[length_] = '\0';
    MessageBox16(0, text_, "probe", 0x0040);
  }

 private:
  void Put(char c) {
    if (length_ + 1 < sizeof text_) text_[length_++] = c;
  }
  char text_[200] = {};
  unsigned length_ = 0;
};

}  // namespace probe
