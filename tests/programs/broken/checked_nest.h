// The counting nest of a checked program, static counters, each increment through the program's
// CheckedIncrement and each comparison with 255 through its GoesOn: the broken checked programs
// differ only there. ComparedInMemory is the shipped programs' comparison, made on the byte.
#include <cstdint>
#include <cstdio>

volatile std::uint8_t B1, B2, B3, B4;
volatile std::int32_t Count;

static std::uint8_t CheckedIncrement(std::uint8_t counter);
static bool GoesOn(volatile std::uint8_t& counter);

[[gnu::always_inline]] inline bool ComparedInMemory(volatile std::uint8_t& counter) {
  bool differs = false;
  asm volatile("cmpb $255, %1" : "=@ccne"(differs) : "m"(counter) : "cc");
  return differs;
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
          do B1 = CheckedIncrement(B1); while (GoesOn(B1));
          B2 = CheckedIncrement(B2);
        } while (GoesOn(B2));
        B3 = CheckedIncrement(B3);
      } while (GoesOn(B3));
      B4 = CheckedIncrement(B4);
    } while (GoesOn(B4));
    Count = Count + 1;
    std::printf("%d.\n", static_cast<int>(Count));
  } while (Count != 20);
}
