// The 16-bit Windows functions the run-times call, through the thunks of kernel.S (far pascal calls
// from the compiled code; see far_pascal.inc). Pointers are near pointers into the data segment;
// the thunks make them far.
//
//   start.S      the task's start-up: the processor check (with ../common/processor_generation.S),
//                InitTask, WaitEvent, InitApp, the stack alias, main, EndTask
//   kernel.S     the thunks of the functions below, and the end of the task
//   clock.cpp    the time of day by DOS function 2Ch
//   stop.cpp     the run-time error's message box
//   end_task.cpp the end of the task with its exit code
#pragma once

#include <cstdint>

extern "C" {

// The task's instance handle, from InitTask.
extern std::uint16_t Win16Instance;
// The stacks (far_pascal.inc): the data segment, on which Windows runs, and the alias with the big
// bit on which the compiled code runs (the data segment again where none could be made).
extern std::uint16_t Win16DataSelector;
extern std::uint16_t Win16StackSelector;

// The end of the BSS (ne.ld): the stack lies right above it in the data segment and grows down
// towards it.
extern char __bss_end[];

// DOS function 2Ch through DOS3Call: CX (hour, minute) in the high half, DX (second, hundredths)
// in the low half.
std::uint32_t Dos3CallGetTime();
// The end of the task with `code`, through ExitProcess called by the generic thunk callProc32W
// when exitProcess is not 0, else through DOS function 4Ch; the stack alias is freed first.
[[noreturn]] void Win16ExitTask(std::uint16_t code, std::uint32_t callProc32W, std::uint32_t exitProcess);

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

// Ends the task with `code`; main's result comes here too.
[[noreturn]] void EndTask(std::uint16_t code);

}  // extern "C"
