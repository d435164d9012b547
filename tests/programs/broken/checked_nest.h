// The counting nest of a checked program, static counters, each increment through the program's
// CheckedIncrement, defined before this is included: the broken checked programs differ only there.
#include <cstdint>
#include <cstdio>

volatile std::uint8_t B1, B2, B3, B4;
volatile std::int32_t Count;

static std::uint8_t CheckedIncrement(std::uint8_t counter);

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
