#include <windows.h>

#include <cstdint>

#include "win32_runtime.h"

// The linker's name for the start of the program image.
extern "C" IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier)

namespace rv::rt {

// Relative to the image base, so that one build reports the same address on every run: the high
// 16 bits, then the low 16 bits.
SegmentOffset CodeAddress(const void* address) {
  const auto relative = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                                   reinterpret_cast<std::uintptr_t>(&__ImageBase));
  return {static_cast<std::uint16_t>(relative >> 16), static_cast<std::uint16_t>(relative & 0xFFFF)};
}

}  // namespace rv::rt
