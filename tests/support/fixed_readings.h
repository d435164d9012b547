// The clock of the tests' fixed-clock builds: a fixed list of local times of day, one a reading and
// over again, with fields of one digit, midnight, the last millisecond of the day. Each program's
// fixed-clock build shows these stamps in its own style (tests/programs/clock_test.py).
#pragma once

#include <cstdint>

#include "runtime.h"

namespace rv::test {

struct FixedReading {
  std::uint8_t hour, minute, second;
  std::uint16_t milliseconds;
};

inline constexpr FixedReading kFixedReadings[] = {
    {9, 5, 3, 45}, {9, 5, 3, 450}, {0, 0, 0, 0}, {23, 59, 59, 999}, {12, 30, 15, 470}, {10, 0, 0, 1},
};

// The next reading, its fraction truncated to the clock's unit as a real clock's is.
inline void NextFixedReading(rt::TimeOfDay& now, std::uint16_t fractionsPerSecond) {
  static std::uint8_t next = 0;
  const FixedReading& reading = kFixedReadings[next];
  next = static_cast<std::uint8_t>((next + 1) % (sizeof kFixedReadings / sizeof kFixedReadings[0]));
  now.hour = reading.hour;
  now.minute = reading.minute;
  now.second = reading.second;
  now.fraction = static_cast<std::uint16_t>(std::uint32_t{reading.milliseconds} * fractionsPerSecond / 1000);
  now.fractionsPerSecond = fractionsPerSecond;
}

}  // namespace rv::test
