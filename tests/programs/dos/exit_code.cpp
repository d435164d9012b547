// EXITCODE.COM, for the DOS tests: ends with the exit code written on its command line, 0 to 255,
// so that the tests can check how they read ERRORLEVEL.
//
//   EXITCODE 255
int main() {
  // The command tail in the program segment prefix: a length, then the text.
  const volatile char* tail = nullptr;
  asm("movl $0x80, %0" : "=r"(tail));
  const int length = tail[0];
  unsigned code = 0;
  for (int at = 1; at <= length; ++at) {
    if (tail[at] >= '0' && tail[at] <= '9') code = code * 10 + static_cast<unsigned>(tail[at] - '0');
  }
  return static_cast<int>(code & 0xFF);
}
