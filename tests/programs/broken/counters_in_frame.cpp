// Four whole counting levels, but their counters are locals in the stack frame rather than at
// program level. The loop check with --storage program must reject this program.
#include <cstdint>
#include <cstdio>

// Each step is one read-modify-write of the byte and a comparison that reads it again, as the
// programs count in memory; only the place of the bytes differs.
[[gnu::always_inline]] inline bool AddOne(volatile std::uint8_t& counter) {
  bool goesOn = false;
  asm volatile("incb %0\n\tcmpb $255, %0" : "+m"(counter), "=@ccne"(goesOn) : : "cc");
  return goesOn;
}

int main() {
  volatile std::uint8_t B1, B2, B3, B4;
  volatile std::int32_t Count;
  Count = 0;
  do {
    B4 = 0;
    do {
      B3 = 0;
      do {
        B2 = 0;
        do {
          B1 = 0;
          while (AddOne(B1)) {
          }
        } while (AddOne(B2));
      } while (AddOne(B3));
    } while (AddOne(B4));
    Count = Count + 1;
    std::printf("%d.\n", static_cast<int>(Count));
  } while (Count != 20);
}
