// What the Win32 run-times share.
//
//   clock_milliseconds.cpp  the local time of day with milliseconds
//   clock_hundredths.cpp    ... truncated to hundredths, as 16-bit Windows reads it from DOS
//   console.cpp             standard output and input through the console's standard handles
//   code_address.cpp        a code address relative to the program's image base
//
// Each target folder (win32-*) implements StopWithRunError.
#pragma once

#include <cstdint>

#include "io_result.h"
#include "runtime.h"

namespace rv::rt {

void ReadLocalTime(TimeOfDay& now, std::uint16_t fractionsPerSecond);

}  // namespace rv::rt
