#include <ctime>

#include "linux_runtime.h"

namespace rv::rt {

void ReadLocalTime(TimeOfDay& now, std::uint16_t fractionsPerSecond) {
  timespec instant{};
  clock_gettime(CLOCK_REALTIME, &instant);
  tm local{};
  localtime_r(&instant.tv_sec, &local);
  now.hour = static_cast<std::uint8_t>(local.tm_hour);
  now.minute = static_cast<std::uint8_t>(local.tm_min);
  // A leap second reads as the last second of its minute.
  now.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // Truncated, never rounded: a reading never runs ahead of the clock.
  now.fraction = static_cast<std::uint16_t>(instant.tv_nsec / (1000000000L / fractionsPerSecond));
  now.fractionsPerSecond = fractionsPerSecond;
}

}  // namespace rv::rt
