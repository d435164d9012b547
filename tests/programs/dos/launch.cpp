// LAUNCH.COM, for the DOS tests: runs a program with one of its standard handles replaced by a file
// opened the wrong way round, so that the program's first write, or its read, fails with DOS error
// 5 (access denied); or runs it watching where its DOS calls come from. Ends with the program's
// exit code.
//
//   LAUNCH O PROGRAM.COM   standard output is OUT.TXT, opened for reading only
//   LAUNCH I PROGRAM.COM   standard input is IN.TXT, opened for writing only
//   LAUNCH W PROGRAM.COM   every interrupt 21h call that reaches DOS in real mode while the program
//                          runs, counted in CALLS.TXT by function (AH) and return address, the
//                          CS:IP the call returns to: the program's own code for a real-mode
//                          program, the DPMI host's code for a client in protected mode
//   LAUNCH S PROGRAM.COM   the same, and the program is ended (exit code 0) as soon as a write of
//                          its ends a line: a program that runs for long, up to its first line
//
// CALLS.TXT: one line a function and return address, "AH SSSS:OOOO COUNT", then "CALLS COUNT", all
// hexadecimal. The calls counted are the program's (the watcher's own are left out); the lines count
// the first 256 of them.
#include <cstdint>

#include "dos.h"

namespace {

using rv::dos::Int21;

std::uint16_t Address(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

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

// Replaces a standard handle by a file opened the wrong way round, with the program's own
// direction: output for reading, input for writing.
void OpenTheWrongWayRound(char handle) {
  const char* name = handle == 'O' ? "OUT.TXT" : "IN.TXT";
  const rv::dos::Registers created = Int21({.ax = 0x3C00, .cx = 0, .dx = Address(name)});
  if (created.carry) Exit(254);
  Int21({.ax = 0x3E00, .bx = created.ax & 0xFFFF});
  const rv::dos::Registers opened = Int21({.ax = handle == 'O' ? 0x3D00u : 0x3D01u, .dx = Address(name)});
  if (opened.carry) Exit(253);
  Int21({.ax = 0x4600, .bx = opened.ax & 0xFFFF, .cx = handle == 'O' ? 1u : 0u});
}

}  // namespace

// The watcher: a real-mode interrupt 21h handler in front of DOS's. It notes the function and the
// address the call returns to (the IRET frame's CS:IP, also what a DPMI host's far jump into the
// vector leaves there), then jumps on to DOS with every register as it came. In S mode, for a write
// of the program's whose last byte is LF, it makes the write itself, then ends the program with
// 4Ch, as DOS does at Ctrl-C: from real mode, inside the program's DOS call.
#define RV_WATCH_CAPACITY 256
struct WatchedCall {
  std::uint16_t ax, ip, cs, unused;
};
static_assert(sizeof(WatchedCall) == 8);  // the handler indexes entries by count * 8
extern "C" {
WatchedCall rv_watch_calls[RV_WATCH_CAPACITY];
std::uint16_t rv_watch_count;
std::uint32_t rv_watch_previous;  // DOS's handler, offset then segment
std::uint8_t rv_watch_stop_after_line;
extern char rv_watch_int21[];
}
#define RV_STRING(x) #x
#define RV_VALUE(x) RV_STRING(x)
asm(".pushsection .text\n"
    ".code16\n"
    "rv_watch_int21:\n"
    "  pushw %bp\n"
    "  movw %sp, %bp\n"
    "  pushw %bx\n"
    "  movw %cs, %bx\n"
    "  cmpw %bx, 4(%bp)\n"  // a call of the watcher's own
    "  je 2f\n"
    "  movw %cs:rv_watch_count, %bx\n"
    "  incw %cs:rv_watch_count\n"
    "  cmpw $" RV_VALUE(RV_WATCH_CAPACITY) ", %bx\n"
    "  jae 1f\n"
    "  shlw $3, %bx\n"
    "  movw %ax, %cs:rv_watch_calls(%bx)\n"
    "  pushw 2(%bp)\n"
    "  popw %cs:rv_watch_calls+2(%bx)\n"
    "  pushw 4(%bp)\n"
    "  popw %cs:rv_watch_calls+4(%bx)\n"
    "1:\n"
    "  cmpb $0, %cs:rv_watch_stop_after_line\n"
    "  je 2f\n"
    "  cmpb $0x40, %ah\n"
    "  jne 2f\n"
    "  jcxz 2f\n"
    "  movw %dx, %bx\n"
    "  addw %cx, %bx\n"
    "  cmpb $0x0a, -1(%bx)\n"  // the caller's DS: the buffer's last byte
    "  jne 2f\n"
    "  popw %bx\n"
    "  popw %bp\n"
    "  pushf\n"
    "  lcall *%cs:rv_watch_previous\n"
    "  movw $0x4c00, %ax\n"
    "  int $0x21\n"
    "2:\n"
    "  popw %bx\n"
    "  popw %bp\n"
    "  ljmp *%cs:rv_watch_previous\n"
    ".code16gcc\n"
    ".popsection");

namespace {

// Puts a vector into the interrupt vector table's entry for 21h and returns the one it replaces.
std::uint32_t ExchangeInt21Vector(std::uint32_t vector) {
  std::uint32_t previous = 0;
  asm volatile(
      "pushw %%es\n\t"
      "xorw %%ax, %%ax\n\t"
      "movw %%ax, %%es\n\t"
      "pushfl\n\t"
      "cli\n\t"
      "movl %%es:0x84, %%eax\n\t"
      "movl %1, %%es:0x84\n\t"
      "popfl\n\t"
      "popw %%es"
      : "=&a"(previous)
      : "r"(vector)
      : "memory");
  return previous;
}

char* PutHex(char* at, std::uint16_t value, int digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *at++ = kDigits[(value >> shift) & 0xF];
  return at;
}

char callsText[RV_WATCH_CAPACITY * 17 + 16];

// CALLS.TXT: the calls noted, counted by function and return address.
void WriteCalls() {
  const int noted = rv_watch_count < RV_WATCH_CAPACITY ? rv_watch_count : RV_WATCH_CAPACITY;
  char* at = callsText;
  for (int i = 0; i < noted; ++i) {
    const WatchedCall& call = rv_watch_calls[i];
    const std::uint8_t function = static_cast<std::uint8_t>(call.ax >> 8);
    bool seen = false;
    std::uint16_t count = 0;
    for (int j = 0; j < noted; ++j) {
      const WatchedCall& other = rv_watch_calls[j];
      if (other.ax >> 8 != function || other.ip != call.ip || other.cs != call.cs) continue;
      seen = seen || j < i;
      ++count;
    }
    if (seen) continue;
    at = PutHex(at, function, 2);
    *at++ = ' ';
    at = PutHex(at, call.cs, 4);
    *at++ = ':';
    at = PutHex(at, call.ip, 4);
    *at++ = ' ';
    at = PutHex(at, count, 4);
    *at++ = '\r';
    *at++ = '\n';
  }
  for (const char c : "CALLS ") {
    if (c != '\0') *at++ = c;
  }
  at = PutHex(at, rv_watch_count, 4);
  *at++ = '\r';
  *at++ = '\n';
  const rv::dos::Registers created = Int21({.ax = 0x3C00, .cx = 0, .dx = Address("CALLS.TXT")});
  if (created.carry) Exit(251);
  const std::uint32_t handle = created.ax & 0xFFFF;
  Int21({.ax = 0x4000, .bx = handle, .cx = static_cast<std::uint32_t>(at - callsText), .dx = Address(callsText)});
  Int21({.ax = 0x3E00, .bx = handle});
}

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
  const bool watched = mode == 'W' || mode == 'S';
  if ((mode != 'O' && mode != 'I' && !watched) || n == 0) Exit(255);

  // Give back the memory beyond our 64 KB, so that DOS has room for the program.
  Int21({.ax = 0x4A00, .bx = 0x1000});

  if (!watched) OpenTheWrongWayRound(mode);

  ExecParameters parameters{};
  const std::uint16_t segment = CodeSegment();
  if (watched) {
    rv_watch_stop_after_line = mode == 'S';
    const std::uint32_t handler = static_cast<std::uint32_t>(segment) << 16 | Address(rv_watch_int21);
    rv_watch_previous = ExchangeInt21Vector(handler);
  }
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
  if (watched) {
    ExchangeInt21Vector(rv_watch_previous);
    WriteCalls();
  }
  if (failed != 0) Exit(252);
  const rv::dos::Registers child = Int21({.ax = 0x4D00});
  Exit(static_cast<std::uint8_t>(child.ax));
}
