// Run-time errors on standard error, on Linux (32-bit Windows console stand-in): a run-time error is
// reported with what the number means, and the program ends with the number as its exit code.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io_error_numbers.h"
#include "linux_runtime.h"

namespace rv::rt {
namespace {

// Both numbers stand for EBADF, which a closed descriptor gives and so does one opened only the
// other way (`1</dev/null`, `0>file`): only the first is closed.
bool IsOpen(int descriptor) {
  return ::fcntl(descriptor, F_GETFL) != -1;
}

const char* Meaning(std::uint16_t code) {
  switch (code) {
    case kDiskWriteError: return "disk write error (disk full, or nothing written)";
    case kFileNotOpenForInput:
      return IsOpen(STDIN_FILENO) ? "file not open for input (standard input is open for writing only)"
                                  : "file not open for input (standard input is closed)";
    case kFileNotOpenForOutput:
      return IsOpen(STDOUT_FILENO) ? "file not open for output (standard output is open for reading only)"
                                   : "file not open for output (standard output is closed)";
    case 201: return "range check error";
    case 215: return "arithmetic overflow";
    default: return std::strerror(code);
  }
}

}  // namespace

void StopWithRunError(std::uint16_t code, const void* address) {
  const SegmentOffset at = CodeAddress(address);
  std::fprintf(stderr, "%s: Runtime error %u at %04X:%04X: %s\n", program_invocation_short_name, code, at.segment,
               at.offset, Meaning(code));
  std::fflush(stderr);
  _exit(code <= 255 ? code : 255);
}

}  // namespace rv::rt
