// The recorded I/O error and the two ways a program stops with a run-time error.
#include "io_result.h"

#include "run_error_report.h"
#include "runtime.h"

namespace rv::rt {
namespace {
std::uint16_t recordedError = 0;
}  // namespace

void RecordIOError(std::uint16_t code) {
  if (recordedError == 0) recordedError = code;
}

bool IOErrorRecorded() { return recordedError != 0; }

// Both read their own return address, the address of the failed check, so they must never be
// inlined into their callers.
[[gnu::noinline]] void CheckIO() {
  if (recordedError != 0) StopWithRunError(recordedError, __builtin_return_address(0));
}

[[gnu::noinline]] void RunError(std::uint16_t code) { StopWithRunError(code, __builtin_return_address(0)); }

ShortString RunErrorReportAt(std::uint16_t code, const void* address) {
  const SegmentOffset at = CodeAddress(address);
  return RunErrorReport(code, at.segment, at.offset);
}

}  // namespace rv::rt
