// Replaces the Linux and Windows run-times' local_time.cpp in the fixed-clock builds: the target's
// own clock file still asks for its unit, milliseconds or hundredths.
#include "fixed_readings.h"

namespace rv::rt {

void ReadLocalTime(TimeOfDay& now, std::uint16_t fractionsPerSecond);

void ReadLocalTime(TimeOfDay& now, std::uint16_t fractionsPerSecond) { test::NextFixedReading(now, fractionsPerSecond); }

}  // namespace rv::rt
