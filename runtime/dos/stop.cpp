// A run-time error: the report one character at a time by direct console output, CR LF, and the end
// of the program with the error number as its exit code (ERRORLEVEL). The address is the real CS:IP
// of the failed check.
#include "dos.h"

namespace rv::rt {
namespace {

void PutChar(char c) {
  dos::Int21({.ax = 0x0600, .dx = static_cast<std::uint8_t>(c)});
}

}  // namespace

SegmentOffset CodeAddress(const void* address) {
  std::uint16_t codeSegment = 0;
  asm("movw %%cs, %0" : "=r"(codeSegment));
  return {codeSegment, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(address))};
}

void StopWithRunError(std::uint16_t code, const void* address) {
  const ShortString report = RunErrorReportAt(code, address) + "\r\n";
  for (std::uint8_t i = 0; i < report.size(); ++i) PutChar(report[i]);
  dos::Int21({.ax = 0x4C00u | (code & 0xFFu)});
  __builtin_unreachable();
}

}  // namespace rv::rt
