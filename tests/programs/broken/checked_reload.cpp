// Checked arithmetic with both checks and the kernel's addl $1, but the byte just stored read back
// into a register for its comparison with 255, as compilers do with a volatile counter: one
// instruction more a step than the kernel. The loop check must reject this program.
#include <cstdint>

#include "checked_nest.h"

static std::uint8_t CheckedIncrement(std::uint8_t counter) { return BothChecks<Add::Addl>(counter); }

static bool GoesOn(volatile std::uint8_t& counter) { return counter != 255; }
