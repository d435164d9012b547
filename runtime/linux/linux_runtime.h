// What the Linux run-times share, and the one piece each target supplies itself.
//
//   io_result.cpp           the recorded I/O error, CheckIO, RunError
//   console.cpp             standard output and input over file descriptors 1 and 0
//   local_time.cpp          the local time of day in a given unit
//   clock_milliseconds.cpp  ... with milliseconds (32-bit Windows stand-ins)
//   clock_hundredths.cpp    ... with hundredths (DOS-based stand-ins)
//   code_address.cpp        a code address as the segment:offset of the 16-bit reports
//
// Each target folder implements StopWithRunError: how its program reports a run-time error and ends.
#pragma once

#include <cstdint>

#include "runtime.h"
#include "short_string.h"

namespace rv::rt {

// The local time of day, the fraction truncated to 1/fractionsPerSecond of a second.
void ReadLocalTime(TimeOfDay& now, std::uint16_t fractionsPerSecond);

// Records an I/O error unless one is recorded already: the first error is the one reported.
void RecordIOError(std::uint16_t code);
[[nodiscard]] bool IOErrorRecorded();

// The I/O error number of a failed system call on standard output or input.
enum class Stream : std::uint8_t { Output, Input };
[[nodiscard]] std::uint16_t IOErrorNumber(int errnoValue, Stream stream);

struct SegmentOffset {
  std::uint16_t segment;
  std::uint16_t offset;
};
// The address relative to the program's load address, so that one build reports the same address on
// every run and `addr2line -e PROGRAM 0xSSSSOOOO` finds the check: high 16 bits, then low 16 bits.
[[nodiscard]] SegmentOffset CodeAddress(const void* address);

// "Runtime error 000 at 0000:0000." filled in for a check at `address`.
[[nodiscard]] ShortString RunErrorReportAt(std::uint16_t code, const void* address);

[[noreturn]] void StopWithRunError(std::uint16_t code, const void* address);

}  // namespace rv::rt
