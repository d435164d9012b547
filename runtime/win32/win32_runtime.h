// What the Win32 run-times share.
//
//   clock_milliseconds.cpp  the local time of day with milliseconds
//   clock_hundredths.cpp    ... truncated to hundredths, as 16-bit Windows reads it from DOS
//   console.cpp             standard output and input through the console's standard handles
//   code_address.cpp        a code address relative to the program's image base
//
// Each stop_<errors>.cpp implements StopWithRunError, one a way of reporting a run-time error.
#pragma once

#include <cstdint>

#include "io_result.h"
#include "runtime.h"

namespace rv::rt {

void ReadLocalTime(TimeOfDay& now, std::uint16_t fractionsPerSecond);

// The clock's milliseconds (0-999) in 1/fractionsPerSecond of a second, truncated, for any unit.
constexpr std::uint16_t FractionOfMilliseconds(std::uint16_t milliseconds, std::uint16_t fractionsPerSecond) {
  return static_cast<std::uint16_t>(std::uint32_t{milliseconds} * fractionsPerSecond / 1000);
}

// A device's write and read faults, ERROR_WRITE_FAULT and ERROR_READ_FAULT.
inline constexpr std::uint16_t kWriteFault = 29;
inline constexpr std::uint16_t kReadFault = 30;

// The I/O error number of a failed write or read: its Windows error, or `fault` where that error is 0
// or does not fit in 16 bits, so that a failure is never recorded as 0 (no error) or as another error.
constexpr std::uint16_t IOErrorNumber(std::uint32_t windowsError, std::uint16_t fault) {
  return windowsError == 0 || windowsError > 0xFFFF ? fault : static_cast<std::uint16_t>(windowsError);
}

}  // namespace rv::rt
