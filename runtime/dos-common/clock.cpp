// The time of day by DOS's get-system-time service: hour CH, minute CL, second DH, hundredths DL.
#include "dos.h"
#include "runtime.h"

namespace rv::rt {

void ReadTimeOfDay(TimeOfDay& now) {
  const dos::Registers time = dos::Int21({.ax = 0x2C00});
  now.hour = static_cast<std::uint8_t>(time.cx >> 8);
  now.minute = static_cast<std::uint8_t>(time.cx);
  now.second = static_cast<std::uint8_t>(time.dx >> 8);
  now.fraction = static_cast<std::uint8_t>(time.dx);
  now.fractionsPerSecond = 100;
}

}  // namespace rv::rt
