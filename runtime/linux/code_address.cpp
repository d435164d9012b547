#include <cstdint>

#include "linux_runtime.h"

// The linker's name for the first byte of the program image.
extern "C" const char __executable_start[];  // NOLINT(bugprone-reserved-identifier)

namespace rv::rt {

// Relative to the load address, so that one build reports the same address on every run and
// `addr2line -e PROGRAM 0xSSSSOOOO` finds the check: the high 16 bits, then the low 16 bits.
SegmentOffset CodeAddress(const void* address) {
  const auto relative = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                                   reinterpret_cast<std::uintptr_t>(__executable_start));
  return {static_cast<std::uint16_t>(relative >> 16), static_cast<std::uint16_t>(relative & 0xFFFF)};
}

}  // namespace rv::rt
