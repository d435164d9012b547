// Run-time errors on standard output at once, on Linux (DPMI stand-in): the report goes out as one
// string, as DOS's print-string service writes it, then CR LF; the exit code is the error number.
#include <unistd.h>

#include "linux_runtime.h"

namespace rv::rt {

void StopWithRunError(std::uint16_t code, const void* address) {
  const ShortString report = RunErrorReportAt(code, address) + "\r\n";
  (void)!::write(STDOUT_FILENO, report.data(), report.size());
  _exit(code);
}

}  // namespace rv::rt
