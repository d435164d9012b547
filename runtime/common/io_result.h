// What every run-time shares: the recorded I/O error, and the two pieces each platform and target
// supplies itself.
//
//   io_result.cpp             the recorded I/O error, CheckIO, RunError, the filled-in report
//   never_opened_console.cpp  standard files that were never opened (16-bit Windows text task)
#pragma once

#include <cstdint>

#include "short_string.h"

namespace rv::rt {

// Records an I/O error unless one is recorded already: the first error is the one reported.
void RecordIOError(std::uint16_t code);
[[nodiscard]] bool IOErrorRecorded();

struct SegmentOffset {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Per platform: a code address as the segment:offset of the 16-bit reports.
[[nodiscard]] SegmentOffset CodeAddress(const void* address);

// "Runtime error 000 at 0000:0000." filled in for a check at `address`.
[[nodiscard]] ShortString RunErrorReportAt(std::uint16_t code, const void* address);

// Per target: how its program reports a run-time error and ends.
[[noreturn]] void StopWithRunError(std::uint16_t code, const void* address);

}  // namespace rv::rt
