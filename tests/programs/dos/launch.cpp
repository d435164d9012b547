// LAUNCH.COM, for the DOS tests: runs a program with one of its standard handles replaced by a file
// opened the wrong way round, so that the program's first write, or its read, fails with DOS error
// 5 (access denied). Ends with the program's exit code.
//
//   LAUNCH O PROGRAM.COM   standard output is OUT.TXT, opened for reading only
//   LAUNCH I PROGRAM.COM   standard input is IN.TXT, opened for writing only
#include <cstdint>

#include "dos.h"

namespace {

using rv::dos::Int21;

std::uint16_t Address(const void* p) { return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p)); }

std::uint16_t CodeSegment() {
  std::uint16_t segment = 0;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

[[noreturn]] void Exit(std::uint8_t code) {
  Int21({.ax = 0x4C00u | code});
  __builtin_unreachable();
}

struct ExecParameters {
  std::uint16_t environment = 0;  // the parent's
  std::uint16_t tailOffset, tailSegment;
  std::uint16_t fcb1Offset, fcb1Segment;
  std::uint16_t fcb2Offset, fcb2Segment;
};

char program[80];
const char kTail[] = {0, '\r'};
char emptyFcb[37];

}  // namespace

int main() {
  // The command tail in the program segment prefix: a length, then the text.
  const volatile char* tail = nullptr;
  asm("movl $0x80, %0" : "=r"(tail));
  const int length = tail[0];
  int at = 1;
  while (at <= length && tail[at] == ' ') ++at;
  const char mode = tail[at++];
  while (at <= length && tail[at] == ' ') ++at;
  int n = 0;
  while (at <= length && tail[at] != ' ' && tail[at] != '\r' && n < 79) program[n++] = tail[at++];
  program[n] = '\0';
  if ((mode != 'O' && mode != 'I') || n == 0) Exit(255);

  // Give back the memory beyond our 64 KB, so that DOS has room for the program.
  Int21({.ax = 0x4A00, .bx = 0x1000});

  const char* name = mode == 'O' ? "OUT.TXT" : "IN.TXT";
  const rv::dos::Registers created = Int21({.ax = 0x3C00, .cx = 0, .dx = Address(name)});
  if (created.carry) Exit(254);
  Int21({.ax = 0x3E00, .bx = created.ax & 0xFFFF});
  // Output gets a file opened for reading, input one opened for writing.
  const rv::dos::Registers opened = Int21({.ax = mode == 'O' ? 0x3D00u : 0x3D01u, .dx = Address(name)});
  if (opened.carry) Exit(253);
  Int21({.ax = 0x4600, .bx = opened.ax & 0xFFFF, .cx = mode == 'O' ? 1u : 0u});

  ExecParameters parameters{};
  const std::uint16_t segment = CodeSegment();
  parameters.tailOffset = Address(kTail);
  parameters.tailSegment = segment;
  parameters.fcb1Offset = parameters.fcb2Offset = Address(emptyFcb);
  parameters.fcb1Segment = parameters.fcb2Segment = segment;
  std::uint32_t failed = 0;
  std::uint32_t path = Address(program);
  std::uint32_t parameterBlock = Address(&parameters);
  // EXEC keeps only CS:IP and SS:SP: EBP and the segment registers are saved on the stack around it,
  // and every other register is an output or a clobber, so that the compiler keeps nothing in one.
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "pushw %%ds\n\t"
      "popw %%es\n\t"
      "movw $0x4B00, %%ax\n\t"
      "int $0x21\n\t"
      "sbbl %%eax, %%eax\n\t"
      "movzwl %%sp, %%esp\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popl %%ebp"
      : "=a"(failed), "+d"(path), "+b"(parameterBlock)
      :
      : "ecx", "esi", "edi", "memory", "cc");
  if (failed != 0) Exit(252);
  const rv::dos::Registers child = Int21({.ax = 0x4D00});
  Exit(static_cast<std::uint8_t>(child.ax));
}
