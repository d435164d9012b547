// Checked arithmetic with both checks kept, but each increment made with incl: the overflow flag
// is the same, the instruction is not the kernel's addl $1. The loop check must reject this program.
#include <cstdint>
#include <cstdlib>

#include "checked_nest.h"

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

static bool GoesOn(volatile std::uint8_t& counter) { return ComparedInMemory(counter); }
