// The end of the task. A 16-bit task's own exit code (DOS function 4Ch) is lost where 16-bit tasks
// run inside a 32-bit process (Wine, the 16-bit subsystem of 32-bit Windows): the process ends with
// 0 when its last task ends. So where KERNEL has the generic thunks to 32-bit code and this task is
// the only 16-bit task of its virtual machine, the task ends through kernel32's ExitProcess, which
// ends the process with the code. Where other 16-bit tasks share the machine (and the process),
// ExitProcess would end them too: DOS function 4Ch ends this task alone, as it does where KERNEL has
// no thunks (Windows 3.1), whose code is the task's exit code there.
#include "win16.h"

namespace {

// KERNEL's task database: the next task's selector at 0 (0 ends the list), the task's flags at 16h,
// of which 10h marks the task of a 32-bit thread (the 32-bit process's own, under Wine).
constexpr std::uint16_t kNextTask = 0x00;
constexpr std::uint16_t kTaskFlags = 0x16;
constexpr std::uint16_t kTaskOf32BitThread = 0x0010;
// More tasks than any list holds: the walk's end, should the list be broken.
constexpr int kMostTasks = 1024;

std::uint16_t WordAt(std::uint16_t selector, std::uint16_t offset) {
  std::uint16_t word = 0;
  asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(word) : "r"(selector), "r"(std::uint32_t{offset}));
  return word;
}

int SixteenBitTasks() {
  int count = 0;
  auto task = static_cast<std::uint16_t>(GetCurrentTask16() >> 16);
  for (int walked = 0; task != 0 && walked < kMostTasks; ++walked) {
    if ((WordAt(task, kTaskFlags) & kTaskOf32BitThread) == 0) ++count;
    task = WordAt(task, kNextTask);
  }
  return count;
}

}  // namespace

extern "C" void EndTask(std::uint16_t code) {
  const std::uint16_t kernel = GetModuleHandle16("KERNEL");
  const std::uint32_t loadLibrary = GetProcAddress16(kernel, "LoadLibraryEx32W");
  const std::uint32_t getProcAddress = GetProcAddress16(kernel, "GetProcAddress32W");
  const std::uint32_t callProc = GetProcAddress16(kernel, "CallProc32W");
  std::uint32_t exitProcess = 0;
  if (loadLibrary != 0 && getProcAddress != 0 && callProc != 0 && SixteenBitTasks() == 1) {
    const std::uint32_t kernel32 = LoadLibraryEx32W(loadLibrary, "KERNEL32.DLL", 0, 0);
    if (kernel32 != 0) exitProcess = GetProcAddress32W(getProcAddress, kernel32, "ExitProcess");
  }
  Win16ExitTask(code, callProc, exitProcess);
}
