// Checked arithmetic on a byte widened to 32 bits, with nothing hiding its range: the compiler
// proves both checks can never fail and deletes them. The loop check must reject this program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

volatile std::uint8_t B1, B2, B3, B4;
volatile std::int32_t Count;

static std::uint8_t CheckedIncrement(std::uint8_t counter) {
  std::int32_t sum = 0;
  if (__builtin_add_overflow(std::int32_t{counter}, 1, &sum)) std::exit(215);
  if (sum < 0 || sum > 255) std::exit(201);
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
