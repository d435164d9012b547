// Run-time errors shown in a message box, on Linux (16-bit Windows text stand-in): the report that
// Windows shows in a system-modal message box goes to standard error; the exit code is the error
// number.
#include <unistd.h>

#include "linux_runtime.h"

namespace rv::rt {

void StopWithRunError(std::uint16_t code, const void* address) {
  const ShortString report = RunErrorReportAt(code, address) + "\n";
  (void)!::write(STDERR_FILENO, report.data(), report.size());
  _exit(code);
}

}  // namespace rv::rt
