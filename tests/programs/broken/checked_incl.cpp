// Checked arithmetic with both checks kept, but each increment made with incl: the overflow flag
// is the same, the instruction is not the kernel's addl $1. The loop check must reject this program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

volatile std::uint8_t B1, B2, B3, B4;
volatile std::int32_t Count;

static std::uint8_t CheckedIncrement(std::uint8_t counter) {
  std::int32_t sum = counter;
  bool overflowed = false;
  asm("incl %0" : "+r"(sum), "=@cco"(overflowed) : : "cc");
  if (overflowed) std::exit(215);
  bool outside = false;
  asm("cmpl $255, %1" : "=@cca"(outside) : "r"(sum) : "cc");
  if (outside) std::exit(201);
  return static_cast<std::uint8_t>(sum);
}

int main() {
  Count = 0;
  do {
    B4 = 0;
    do {
      B3 = 0;
      do {
        B2 = 0;
        do {
          B1 = 0;
          do B1 = CheckedIncrement(B1); while (B1 != 255);
          B2 = CheckedIncrement(B2);
        } while (B2 != 255);
        B3 = CheckedIncrement(B3);
      } while (B3 != 255);
      B4 = CheckedIncrement(B4);
    } while (B4 != 255);
    Count = Count + 1;
    std::printf("%d.\n", static_cast<int>(Count));
  } while (Count != 20);
}
