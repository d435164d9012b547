// The end of the task. A 16-bit task's own exit code (DOS function 4Ch) is lost where 16-bit tasks
// run inside a 32-bit process (Wine, the 16-bit subsystem of 32-bit Windows): the process ends with
// 0 when its last task ends. Where KERNEL has the generic thunks to 32-bit code, the task therefore
// ends through kernel32's ExitProcess, which keeps the code; where it has none (Windows 3.1), DOS
// function 4Ch ends it with the code.
#include "win16.h"

extern "C" void EndTask(std::uint16_t code) {
  const std::uint16_t kernel = GetModuleHandle16("KERNEL");
  const std::uint32_t loadLibrary = GetProcAddress16(kernel, "LoadLibraryEx32W");
  const std::uint32_t getProcAddress = GetProcAddress16(kernel, "GetProcAddress32W");
  const std::uint32_t callProc = GetProcAddress16(kernel, "CallProc32W");
  if (loadLibrary != 0 && getProcAddress != 0 && callProc != 0) {
    const std::uint32_t kernel32 = LoadLibraryEx32W(loadLibrary, "KERNEL32.DLL", 0, 0);
    const std::uint32_t exitProcess = kernel32 != 0 ? GetProcAddress32W(getProcAddress, kernel32, "ExitProcess") : 0;
    if (exitProcess != 0) CallProc32W1(callProc, code, exitProcess, 0, 1);
  }
  Dos3CallExit(static_cast<std::uint8_t>(code));
  __builtin_unreachable();
}
