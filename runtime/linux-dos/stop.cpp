// Real-mode DOS stand-in: the report goes to standard output one character at a time, as DOS's
// direct console output service writes it, then CR LF; the exit code is the error number.
#include <unistd.h>

#include "linux_runtime.h"

namespace rv::rt {

void StopWithRunError(std::uint16_t code, const void* address) {
  const ShortString report = RunErrorReportAt(code, address) + "\r\n";
  for (std::uint8_t i = 0; i < report.size(); ++i) (void)!::write(STDOUT_FILENO, report.data() + i, 1);
  _exit(code);
}

}  // namespace rv::rt
