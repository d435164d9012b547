// DPMITEST.COM, for the protected-mode DOS tests: a small DPMI client linked from the same stub, host
// and run-time as RVTEXT16.COM. The command tail says what it does; it writes what it sees to
// standard output, a name and hexadecimal values a line.
//
//   MODE        the machine status word, its segment registers and the stack segment's access
//               rights, the program's real-mode segment and the base of its code segment
//   INT31       the host's int 31h functions, called as a DPMI program calls them
//   CLOCK       whether the BIOS tick count goes on while the client counts without calling DOS
//   SMALL-STACK DOS's version, called on a 16-bit alias of the stack segment
//   DIVIDE, OPCODE, PROTECTION   a CPU exception at rv_test_<name>
//   V86         the stub's search for a host, made again in protected mode, where the processor
//               reports what it reports in virtual 8086 mode
#include "dos.h"
#include "real_mode_registers.h"
#include "runtime.h"
#include "short_string.h"

extern "C" std::uint16_t rv_program_segment;

// A real-mode far procedure of the program's own, for function 0301h: AX = 1234h.
asm(".pushsection .text\n"
    ".code16\n"
    "rv_test_real_mode_procedure:\n"
    "  movw $0x1234, %ax\n"
    "  lret\n"
    ".code16gcc\n"
    ".popsection");
extern "C" char rv_test_real_mode_procedure[];

namespace {

using rv::ShortString;

struct Int31Result {
  std::uint16_t ax, bx, cx, dx;
  bool carry;
};

Int31Result Int31(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
  Int31Result r{ax, bx, cx, dx, false};
  asm volatile("int $0x31" : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(r.carry) : : "memory");
  return r;
}

using rv::dpmi::RealModeRegisters;

Int31Result CallRealMode(std::uint16_t function, std::uint16_t vector, std::uint16_t words, RealModeRegisters& call) {
  Int31Result r{function, vector, words, 0, false};
  asm volatile("int $0x31" : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "=@ccc"(r.carry) : "D"(&call) : "memory");
  return r;
}

ShortString Hex(std::uint32_t value, int digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  ShortString text;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

class Line {
 public:
  explicit Line(const char* name) : text_(name) {}
  Line& operator()(std::uint32_t value, int digits = 4) {
    text_ += ' ';
    text_ += Hex(value, digits);
    return *this;
  }
  ~Line() {
    text_ += "\r\n";
    rv::rt::WriteText(text_.data(), text_.size());
  }

 private:
  ShortString text_;
};

std::uint16_t DataSelector() {
  std::uint16_t selector = 0;
  asm("movw %%ds, %0" : "=r"(selector));
  return selector;
}

std::uint16_t StackSelector() {
  std::uint16_t selector = 0;
  asm("movw %%ss, %0" : "=r"(selector));
  return selector;
}

// A selector's access rights as LAR reads them: the access byte in bits 8-15, the size and
// granularity bits in 20-23.
std::uint32_t AccessRights(std::uint16_t selector) {
  std::uint32_t rights = 0;
  asm("larl %1, %0" : "=r"(rights) : "r"(static_cast<std::uint32_t>(selector)));
  return rights;
}

constexpr std::uint32_t kBigSegment = 1u << 22;

std::uint32_t Base(const Int31Result& r) {
  return static_cast<std::uint32_t>(r.cx) << 16 | r.dx;
}

void ReportMode() {
  std::uint16_t msw = 0, cs = 0, ds = 0, ss = 0;
  asm("smsw %0" : "=r"(msw));
  asm("movw %%cs, %0\n\tmovw %%ds, %1\n\tmovw %%ss, %2" : "=r"(cs), "=r"(ds), "=r"(ss));
  Line("MSW")(msw);
  Line("CS")(cs);
  Line("DS")(ds);
  Line("SS")(ss);
  Line("SS-RIGHTS")(AccessRights(ss), 8);
  Line("SEGMENT")(rv_program_segment);
  Line("CS-BASE")(Base(Int31(0x0006, cs)), 8);
}

char buffer[16];

void ReportInt31() {
  const Int31Result version = Int31(0x0400);
  Line("0400")(version.ax)(version.bx)(version.cx & 0xFF, 2)(version.dx)(version.carry, 1);
  const Int31Result increment = Int31(0x0003);
  Line("0003")(increment.ax)(increment.carry, 1);

  // Two descriptors; the first made a window of 16 bytes onto `buffer`, written through it.
  const Int31Result allocated = Int31(0x0000, 0, 2);
  Line("0000")(allocated.carry, 1)(allocated.ax & 7, 1);
  const std::uint16_t window = allocated.ax;
  const std::uint32_t bufferBase = Base(Int31(0x0006, DataSelector())) + reinterpret_cast<std::uintptr_t>(buffer);
  const Int31Result setBase =
      Int31(0x0007, window, static_cast<std::uint16_t>(bufferBase >> 16), static_cast<std::uint16_t>(bufferBase));
  const Int31Result setLimit = Int31(0x0008, window, 0, 15);
  const Int31Result base = Int31(0x0006, window);
  Line("0007")(setBase.carry, 1);
  Line("0008")(setLimit.carry, 1);
  Line("0006")(base.carry, 1)(Base(base) == bufferBase, 1);
  asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovb $0x5A, %%es:3\n\tpopw %%es" : : "r"(window) : "memory");
  Line("WRITTEN")(static_cast<std::uint8_t>(buffer[3]), 2);
  const Int31Result pages = Int31(0x0008, window, 0x0010, 0x0FFF);
  const Int31Result badLimit = Int31(0x0008, window, 0x0010, 0x0000);
  Line("0008-PAGES")(pages.carry, 1);
  Line("0008-BAD")(badLimit.carry, 1)(badLimit.ax);

  const Int31Result freed = Int31(0x0001, window);
  const Int31Result freedTwice = Int31(0x0001, window);
  const Int31Result freedSecond = Int31(0x0001, window + increment.ax);
  Line("0001")(freed.carry, 1)(freedSecond.carry, 1);
  Line("0001-TWICE")(freedTwice.carry, 1)(freedTwice.ax);
  std::uint16_t cs = 0;
  asm("movw %%cs, %0" : "=r"(cs));
  const Int31Result ownCode = Int31(0x0001, cs);
  Line("0001-OWN-CODE")(ownCode.carry, 1)(ownCode.ax);
  const Int31Result none = Int31(0x0000, 0, 0);
  Line("0000-NONE")(none.carry, 1)(none.ax);

  // An alias of the data segment, made big: the stub's way to a stack whose ESP is whole.
  const Int31Result alias = Int31(0x000A, DataSelector());
  Line("000A")(alias.carry, 1)(Base(Int31(0x0006, alias.ax)) == Base(Int31(0x0006, DataSelector())), 1)(
      AccessRights(alias.ax) >> 8 & 0xFF, 2);
  const Int31Result big = Int31(0x0009, alias.ax, 0x4000 | (AccessRights(alias.ax) >> 8 & 0xFF));
  Line("0009")(big.carry, 1)((AccessRights(alias.ax) & kBigSegment) != 0, 1);
  const Int31Result system = Int31(0x0009, alias.ax, 0x0082);
  Line("0009-SYSTEM")(system.carry, 1)(system.ax);
  Int31(0x0001, alias.ax);
  const Int31Result freedAlias = Int31(0x000A, alias.ax);
  Line("000A-FREED")(freedAlias.carry, 1)(freedAlias.ax);

  // DOS's version (function 30h) through each way down to real mode.
  RealModeRegisters call{};
  call.eax = 0x3000;
  const Int31Result interrupt = CallRealMode(0x0300, 0x21, 0, call);
  Line("0300")(interrupt.carry, 1)(call.eax & 0xFF, 2);
  call = {};
  call.eax = 0x3000;
  const Int31Result copying = CallRealMode(0x0300, 0x21, 1, call);
  Line("0300-WORDS")(copying.carry, 1)(copying.ax);
  call = {};
  call.cs = rv_program_segment;
  call.ip = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(rv_test_real_mode_procedure));
  const Int31Result procedure = CallRealMode(0x0301, 0, 0, call);
  Line("0301")(procedure.carry, 1)(call.eax & 0xFFFF);
  // 0302h to the real-mode handler of interrupt 21h, read from the vector table through a descriptor.
  const std::uint16_t lowMemory = Int31(0x0000, 0, 1).ax;
  Int31(0x0008, lowMemory, 0, 0x3FF);
  std::uint16_t ip = 0, segment = 0;
  asm volatile("pushw %%es\n\tmovw %2, %%es\n\tmovw %%es:0x84, %0\n\tmovw %%es:0x86, %1\n\tpopw %%es"
               : "=r"(ip), "=r"(segment)
               : "r"(lowMemory));
  Int31(0x0001, lowMemory);
  call = {};
  call.eax = 0x3000;
  call.cs = segment;
  call.ip = ip;
  const Int31Result handler = CallRealMode(0x0302, 0, 0, call);
  Line("0302")(handler.carry, 1)(call.eax & 0xFF, 2);

  const Int31Result unknown = Int31(0x0EEE);
  Line("0EEE")(unknown.carry, 1)(unknown.ax);
}

// Counts without any DOS call until the BIOS tick count at 0040:006C has gone on three times, or
// gives up: the tick goes on only if the timer's interrupts reach the BIOS in real mode.
void ReportClock() {
  const std::uint16_t bios = Int31(0x0000, 0, 1).ax;
  Int31(0x0007, bios, 0, 0x400);
  Int31(0x0008, bios, 0, 0xFF);
  auto ticks = [bios] {
    std::uint32_t count = 0;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovl %%es:0x6C, %0\n\tpopw %%es" : "=r"(count) : "r"(bios));
    return count;
  };
  const std::uint32_t first = ticks();
  volatile std::uint32_t spins = 0;
  while (ticks() - first < 3 && spins < 100'000'000) spins = spins + 1;
  Line("TICKS")(ticks() - first >= 3, 1);
  Int31(0x0001, bios);
}

// Runs on a 16-bit alias of the stack segment, as the stub left it before it made the stack big,
// across a call of DOS (its version, through int 31h) and back.
[[gnu::noinline]] void ReportSmallStack() {
  const Int31Result alias = Int31(0x000A, StackSelector());
  Int31(0x0009, alias.ax, AccessRights(alias.ax) >> 8 & 0xFF);
  const std::uint16_t big = StackSelector();
  asm volatile("movw %0, %%ss" : : "r"(alias.ax) : "memory");
  const std::uint32_t version = rv::dos::Int21({.ax = 0x3000}).ax;
  asm volatile("movw %0, %%ss\n\tmovzwl %%sp, %%esp" : : "r"(big) : "memory");
  Int31(0x0001, alias.ax);
  Line("SMALL-STACK")(version & 0xFF, 2);
}

bool Is(const volatile char* word, const char* name) {
  while (*name != '\0')
    if (*word++ != *name++) return false;
  return *word == ' ' || *word == '\r' || *word == '\0';
}

}  // namespace

int main() {
  // The command tail in the PSP, which DS's segment starts with: a length, then the text.
  const volatile char* tail = nullptr;
  asm("movl $0x81, %0" : "=r"(tail));
  while (*tail == ' ') ++tail;
  if (Is(tail, "MODE"))
    ReportMode();
  else if (Is(tail, "INT31"))
    ReportInt31();
  else if (Is(tail, "CLOCK"))
    ReportClock();
  else if (Is(tail, "SMALL-STACK"))
    ReportSmallStack();
  else if (Is(tail, "DIVIDE"))
    asm volatile(".globl rv_test_divide\nrv_test_divide: divw %0" : : "r"(std::uint16_t{0}), "a"(1), "d"(0));
  else if (Is(tail, "OPCODE"))
    asm volatile(".globl rv_test_opcode\nrv_test_opcode: ud2");
  else if (Is(tail, "PROTECTION"))
    asm volatile(".globl rv_test_protection\nrv_test_protection: movw %0, %%es" : : "r"(std::uint16_t{0x0144}));
  else if (Is(tail, "V86")) {
    asm volatile("pushw %%es\n\tcallw rv_dpmi_find_host\n\tpopw %%es"
                 :
                 :
                 : "eax", "ebx", "ecx", "edx", "esi", "edi", "memory");
    Line("NOT-REFUSED");
  } else {
    return 1;
  }
  rv::rt::CheckIO();
  return 0;
}
