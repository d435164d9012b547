/*
 * Fills a time of day from a single GetLocalTime reading, so all its fields belong to one instant.
 */
#include <windows.h>

#include "win32_runtime.h"

namespace rv::rt {

void ReadLocalTime(TimeOfDay& now, std::uint16_t fractionsPerSecond) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  now.hour = static_cast<std::uint8_t>(local.wHour);
  now.minute = static_cast<std::uint8_t>(local.wMinute);
  now.second = static_cast<std::uint8_t>(local.wSecond);
  // At 100 per second, 999 ms gives 99, never 100.
  now.fraction = FractionOfMilliseconds(local.wMilliseconds, fractionsPerSecond);
  now.fractionsPerSecond = fractionsPerSecond;
}

}  // namespace rv::rt
