// Checked arithmetic on a byte widened to 32 bits, with nothing hiding its range: the compiler
// proves both checks can never fail and deletes them. The loop check must reject this program.
#include <cstdint>
#include <cstdlib>

#include "checked_nest.h"

static std::uint8_t CheckedIncrement(std::uint8_t counter) {
  std::int32_t sum = 0;
  if (__builtin_add_overflow(std::int32_t{counter}, 1, &sum)) std::exit(215);
  if (sum < 0 || sum > 255) std::exit(201);
  return static_cast<std::uint8_t>(sum);
}

static bool GoesOn(volatile std::uint8_t& counter) { return ComparedInMemory(counter); }
