// The counting written without anything that keeps it: the compiler computes it away. The loop
// check must reject this program.
#include <cstdint>
#include <cstdio>

int main() {
  std::uint8_t B1 = 0, B2 = 0, B3 = 0, B4 = 0;
  for (int Count = 1; Count <= 20; ++Count) {
    B4 = 0;
    do {
      B3 = 0;
      do {
        B2 = 0;
        do {
          B1 = 0;
          do ++B1; while (B1 != 255);
          ++B2;
        } while (B2 != 255);
        ++B3;
      } while (B3 != 255);
      ++B4;
    } while (B4 != 255);
    std::printf("%d.  %d\n", Count, B1 + B2 + B3 + B4);
  }
}
