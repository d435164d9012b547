// Checked arithmetic with both checks and the kernel's addl $1, but the byte just stored read back
// into a register for its comparison with 255, as compilers do with a volatile counter: one
// instruction more a step than the kernel. The loop check must reject this program.
#include <cstdint>
#include <cstdlib>

#include "checked_nest.h"

static std::uint8_t CheckedIncrement(std::uint8_t counter) {
  std::int32_t sum = counter;
  bool overflowed = false;
  asm("addl $1, %0" : "+r"(sum), "=@cco"(overflowed) : : "cc");
  if (overflowed) std::exit(215);
  bool outside = false;
  asm("cmpl $255, %1" : "=@cca"(outside) : "r"(sum) : "cc");
  if (outside) std::exit(201);
  return static_cast<std::uint8_t>(sum);
}

static bool GoesOn(volatile std::uint8_t& counter) { return counter != 255; }
