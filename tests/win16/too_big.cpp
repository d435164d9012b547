// A program whose data segment cannot hold its BSS, a stack and a local heap: the NE writer must
// refuse it.
extern "C" {
char big[0xE000];
[[noreturn]] void _start() {
  big[0] = 1;
  for (;;) {
  }
}
}
