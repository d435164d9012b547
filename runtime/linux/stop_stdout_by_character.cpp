// Run-time errors on standard output one character at a time, on Linux (real-mode DOS stand-in), as
// DOS's direct console output service writes them, then CR LF; the exit code is the error number.
#include <unistd.h>

#include "linux_runtime.h"

namespace rv::rt {

void StopWithRunError(std::uint16_t code, const void* address) {
  const ShortString report = RunErrorReportAt(code, address) + "\r\n";
  for (std::uint8_t i = 0; i < report.size(); ++i) (void)!::write(STDOUT_FILENO, report.data() + i, 1);
  _exit(code);
}

}  // namespace rv::rt
