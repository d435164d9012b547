// The local time of day in hundredths, as the DOS get-system-time service gives it.
#include "win32_runtime.h"

void rv::rt::ReadTimeOfDay(TimeOfDay& now) { ReadLocalTime(now, 100); }
