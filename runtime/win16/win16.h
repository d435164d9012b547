// The 16-bit Windows functions the run-times call, through the thunks of kernel.S (far pascal calls
// from the compiled code; see far_pascal.inc). Pointers are near pointers into the data segment;
// the thunks make them far.
//
//   start.S      the task's start-up: InitTask, WaitEvent, InitApp, main, EndTask
//   kernel.S     the thunks of the functions below
//   clock.cpp    the time of day by DOS function 2Ch
//   stop.cpp     the run-time error's message box
//   end_task.cpp the end of the task with its exit code
#pragma once

#include <cstdint>

extern "C" {

// The task's instance handle, from InitTask.
extern std::uint16_t Win16Instance;

// The end of the BSS (ne.ld): the stack lies right above it in the data segment and grows down
// towards it.
extern char __bss_end[];

// DOS function 2Ch through DOS3Call: CX (hour, minute) in the high half, DX (second, hundredths)
// in the low half.
std::uint32_t Dos3CallGetTime();
// DOS function 4Ch through DOS3Call.
void Dos3CallExit(std::uint8_t code);

// The current task (low half) and the first task of KERNEL's task list (high half).
std::uint32_t GetCurrentTask16();
std::uint16_t GetModuleHandle16(const char* moduleName);
// A far pointer (segment:offset) to a function of a module, or 0.
std::uint32_t GetProcAddress16(std::uint16_t module, const char* procedureName);
std::uint16_t MessageBox16(std::uint16_t owner, const char* text, const char* caption, std::uint16_t type);

// The generic thunks to 32-bit code, each called through its far pointer.
std::uint32_t LoadLibraryEx32W(std::uint32_t function, const char* libraryName, std::uint32_t file,
                               std::uint32_t flags);
std::uint32_t GetProcAddress32W(std::uint32_t function, std::uint32_t module, const char* procedureName);
// Calls the 32-bit function `procedure` with one argument.
std::uint32_t CallProc32W1(std::uint32_t function, std::uint32_t argument, std::uint32_t procedure,
                           std::uint32_t addressConversion, std::uint32_t argumentCount);

// Ends the task with `code`; main's result comes here too.
[[noreturn]] void EndTask(std::uint16_t code);

}  // extern "C"
