#include <cstdint>

#include "linux_runtime.h"
#include "run_error_report.h"

// The linker's name for the first byte of the program image.
extern "C" const char __executable_start[];  // NOLINT(bugprone-reserved-identifier)

namespace rv::rt {

SegmentOffset CodeAddress(const void* address) {
  const auto relative = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                                   reinterpret_cast<std::uintptr_t>(__executable_start));
  return {static_cast<std::uint16_t>(relative >> 16), static_cast<std::uint16_t>(relative & 0xFFFF)};
}

ShortString RunErrorReportAt(std::uint16_t code, const void* address) {
  const SegmentOffset at = CodeAddress(address);
  return RunErrorReport(code, at.segment, at.offset);
}

}  // namespace rv::rt
