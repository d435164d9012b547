// What the Linux run-times share.
//
//   local_time.cpp          the local time of day in a given unit
//   clock_milliseconds.cpp  ... with milliseconds (32-bit Windows stand-ins)
//   clock_hundredths.cpp    ... with hundredths (DOS-based stand-ins)
//   console.cpp             standard output and input over file descriptors 1 and 0
//   io_error_number.cpp     the I/O error number of a failed system call
//   code_address.cpp        a code address relative to the program's load address
//
// Each stop_<errors>.cpp implements StopWithRunError, one a way of reporting a run-time error.
#pragma once

#include <cstdint>

#include "io_result.h"
#include "runtime.h"

namespace rv::rt {

// The local time of day, the fraction truncated to 1/fractionsPerSecond of a second.
void ReadLocalTime(TimeOfDay& now, std::uint16_t fractionsPerSecond);

enum class Stream : std::uint8_t { Output, Input };
[[nodiscard]] std::uint16_t IOErrorNumber(int errnoValue, Stream stream);

}  // namespace rv::rt
