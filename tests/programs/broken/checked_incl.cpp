// Checked arithmetic with both checks kept, but each increment made with incl: the overflow flag
// is the same, the instruction is not the kernel's addl $1. The loop check must reject this program.
#include <cstdint>

#include "checked_nest.h"

static std::uint8_t CheckedIncrement(std::uint8_t counter) { return BothChecks<Add::Incl>(counter); }

static bool GoesOn(volatile std::uint8_t& counter) { return ComparedInMemory(counter); }
