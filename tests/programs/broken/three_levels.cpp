// A nest one level short. The loop check must reject this program.
#include <cstdint>
#include <cstdio>

volatile std::uint8_t B1, B2, B3;
volatile std::int32_t Count;

int main() {
  Count = 0;
  do {
    B3 = 0;
    do {
      B2 = 0;
      do {
        B1 = 0;
        do B1 = static_cast<std::uint8_t>(B1 + 1); while (B1 != 255);
        B2 = static_cast<std::uint8_t>(B2 + 1);
      } while (B2 != 255);
      B3 = static_cast<std::uint8_t>(B3 + 1);
    } while (B3 != 255);
    Count = Count + 1;
    std::printf("%d.\n", static_cast<int>(Count));
  } while (Count != 20);
}
