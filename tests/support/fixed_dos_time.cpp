// Replaces the DOS and 16-bit Windows run-times' clock.cpp in the fixed-clock builds: the readings in
// hundredths, the unit of DOS's get-system-time service.
#include "fixed_readings.h"

void rv::rt::ReadTimeOfDay(TimeOfDay& now) { test::NextFixedReading(now, 100); }
