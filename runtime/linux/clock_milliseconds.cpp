// The local time of day with milliseconds, as the 32-bit Windows clock gives it.
#include "linux_runtime.h"

void rv::rt::ReadTimeOfDay(TimeOfDay& now) { ReadLocalTime(now, 1000); }
