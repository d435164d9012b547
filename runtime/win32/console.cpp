// Standard output and input through the console's standard handles, with WriteFile and ReadFile:
// no C runtime text mode, so each line ends in exactly the CR LF it is given, and each write
// reaches the system at once. A failure records the Windows error number.
#include <windows.h>

#include "io_error_numbers.h"
#include "win32_runtime.h"

namespace rv::rt {
namespace {

static_assert(kWriteFault == ERROR_WRITE_FAULT && kReadFault == ERROR_READ_FAULT);

void RecordLastError(std::uint16_t fault) {
  RecordIOError(IOErrorNumber(GetLastError(), fault));
}

}  // namespace

void WriteText(const char* chars, std::uint8_t length) {
  if (IOErrorRecorded()) return;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(output, chars, length, &written, nullptr)) {
      RecordLastError(kWriteFault);
      return;
    }
    if (written == 0) {
      RecordIOError(kDiskWriteError);
      return;
    }
    chars += written;
    length = static_cast<std::uint8_t>(length - written);
  }
}

void ReadLine() {
  if (IOErrorRecorded()) return;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, &c, 1, &got, nullptr)) {
      // A pipe whose writer has gone is the end of input, which counts as Enter.
      if (GetLastError() != ERROR_BROKEN_PIPE) RecordLastError(kReadFault);
      return;
    }
    if (got == 0 || c == '\n') return;
  }
}

}  // namespace rv::rt
