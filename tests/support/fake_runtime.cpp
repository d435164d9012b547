/*
 * Reading the time copies out the shared test clock's current value first and then advances it, so
 * the first reading is exactly what the test set.
 */
#include "fake_runtime.h"

namespace rv::test {

FakeClock& Clock() {
  static FakeClock clock;
  return clock;
}

}  // namespace rv::test

namespace rv::rt {

void ReadTimeOfDay(TimeOfDay& now) {
  test::FakeClock& clock = test::Clock();
  ++clock.readings;
  now = clock.now;
  TimeOfDay& next = clock.now;
  // fractionsPerSecond must be nonzero. From 23:59:59 and 99 hundredths, a step of 5 gives 104: 4
  // stays, and the carry wraps to 0:00:00.
  unsigned fraction = next.fraction + clock.stepPerReading;
  unsigned seconds = next.second + fraction / next.fractionsPerSecond;
  unsigned minutes = next.minute + seconds / 60;
  next.fraction = static_cast<std::uint16_t>(fraction % next.fractionsPerSecond);
  next.second = static_cast<std::uint8_t>(seconds % 60);
  next.minute = static_cast<std::uint8_t>(minutes % 60);
  next.hour = static_cast<std::uint8_t>((next.hour + minutes / 60) % 24);
}

void WriteText(const char* /*chars*/, std::uint8_t /*length*/) {}
void ReadLine() {}
void CheckIO() {}

void RunError(std::uint16_t code) { throw test::RunErrorStop{code}; }

}  // namespace rv::rt
