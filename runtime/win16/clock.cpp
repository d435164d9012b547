// The time of day by DOS's get-system-time service through DOS3Call: hour CH, minute CL, second DH,
// hundredths DL.
#include "runtime.h"
#include "win16.h"

namespace rv::rt {

void ReadTimeOfDay(TimeOfDay& now) {
  const std::uint32_t time = Dos3CallGetTime();
  now.hour = static_cast<std::uint8_t>(time >> 24);
  now.minute = static_cast<std::uint8_t>(time >> 16);
  now.second = static_cast<std::uint8_t>(time >> 8);
  now.fraction = static_cast<std::uint8_t>(time);
  now.fractionsPerSecond = 100;
}

}  // namespace rv::rt
