// Run-time errors on standard error, on the 32-bit Windows console: the report says what the number
// means, and the program ends with the number as its exit code.
#include <windows.h>

#include <cstdio>

#include "io_error_numbers.h"
#include "win32_runtime.h"

namespace rv::rt {
namespace {

void Meaning(std::uint16_t code, char* text, DWORD size) {
  switch (code) {
    case kDiskWriteError: lstrcpynA(text, "disk write error (disk full or short write)", static_cast<int>(size)); return;
    case 201: lstrcpynA(text, "range check error", static_cast<int>(size)); return;
    case 215: lstrcpynA(text, "arithmetic overflow", static_cast<int>(size)); return;
    default: break;
  }
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, size,
                     nullptr) == 0) {
    lstrcpynA(text, "Windows error", static_cast<int>(size));
  }
  // FormatMessage ends its text with a line break.
  for (char* end = text + lstrlenA(text); end > text && (end[-1] == '\n' || end[-1] == '\r'); --end) end[-1] = '\0';
}

}  // namespace

void StopWithRunError(std::uint16_t code, const void* address) {
  char program[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  const char* name = program;
  for (const char* c = program; *c != '\0'; ++c)
    if (*c == '\\' || *c == '/') name = c + 1;
  char meaning[256];
  Meaning(code, meaning, sizeof meaning);
  const SegmentOffset at = CodeAddress(address);
  char report[600];
  const int length = std::snprintf(report, sizeof report, "%s: Runtime error %u at %04X:%04X: %s\r\n", name, code,
                                   at.segment, at.offset, meaning);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), report, static_cast<DWORD>(length), &written, nullptr);
  ExitProcess(code);
}

}  // namespace rv::rt
