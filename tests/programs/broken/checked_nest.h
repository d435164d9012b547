// The counting nest of a checked program, static counters, each increment through the program's
// CheckedIncrement and each comparison with 255 through its GoesOn: the broken checked programs
// differ only there. ComparedInMemory is the shipped programs' own comparison, made on the byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "benchmark.h"

volatile std::uint8_t B1, B2, B3, B4;
volatile std::int32_t Count;

static std::uint8_t CheckedIncrement(std::uint8_t counter);
static bool GoesOn(volatile std::uint8_t& counter);

// The shipped programs' checks stop the program through the run-time; here it simply exits.
namespace rv::rt {
[[noreturn]] void RunError(std::uint16_t code) { std::exit(code); }
}  // namespace rv::rt

// The shipped programs' checks around the add, made with addl $1 (the kernel's) or incl.
enum class Add { Addl, Incl };

template <Add How>
[[gnu::always_inline]] inline std::uint8_t BothChecks(std::uint8_t counter) {
  if constexpr (How == Add::Addl) {
    return rv::checked::CheckedIncrement(counter);
  } else {
    std::int32_t sum = counter;
    bool overflowed = false;
    asm("incl %0" : "+r"(sum), "=@cco"(overflowed) : : "cc");
    if (overflowed) rv::rt::RunError(rv::checked::kOverflowError);
    return rv::checked::RangeCheckedByte(sum);
  }
}

[[gnu::always_inline]] inline bool ComparedInMemory(volatile std::uint8_t& counter) {
  return rv::detail::DiffersInMemory(counter, 255);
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
