// The local time of day with milliseconds.
#include "win32_runtime.h"

void rv::rt::ReadTimeOfDay(TimeOfDay& now) { ReadLocalTime(now, 1000); }
