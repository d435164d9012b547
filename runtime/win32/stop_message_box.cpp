// Run-time errors in a message box, on 32-bit Windows (the 16-bit Windows text task's stand-in):
// a system-modal message box with the stop icon, no owner window and the system's default caption;
// the exit code is the error number.
#include <windows.h>

#include "win32_runtime.h"

namespace rv::rt {

void StopWithRunError(std::uint16_t code, const void* address) {
  const ShortString report = RunErrorReportAt(code, address);
  char text[ShortString::kCapacity + 1];
  for (std::uint8_t i = 0; i < report.size(); ++i) text[i] = report[i];
  text[report.size()] = '\0';
  MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
  ExitProcess(code);
}

}  // namespace rv::rt
