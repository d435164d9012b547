// The recorded I/O error and the two ways a program stops with a run-time error.
#include <cerrno>

#include "io_error_numbers.h"
#include "linux_runtime.h"
#include "runtime.h"

namespace rv::rt {
namespace {
std::uint16_t recordedError = 0;
}  // namespace

void RecordIOError(std::uint16_t code) {
  if (recordedError == 0) recordedError = code;
}

bool IOErrorRecorded() { return recordedError != 0; }

std::uint16_t IOErrorNumber(int errnoValue, Stream stream) {
  switch (errnoValue) {
    case EBADF:
      return stream == Stream::Output ? kFileNotOpenForOutput : kFileNotOpenForInput;
    case ENOSPC:
      return kDiskWriteError;
    default:
      return static_cast<std::uint16_t>(errnoValue);
  }
}

// Both read their own return address, so they must never be inlined into their callers.
[[gnu::noinline]] void CheckIO() {
  if (recordedError != 0) StopWithRunError(recordedError, __builtin_return_address(0));
}

[[gnu::noinline]] void RunError(std::uint16_t code) { StopWithRunError(code, __builtin_return_address(0)); }

}  // namespace rv::rt
