// DOS reached from protected mode through the DPMI host: function 0300h simulates interrupt 21h in
// real mode with the registers of a real-mode register structure. DS and ES there are the program's
// real-mode segment, so an offset in DX means in real mode what it means here.
#include "dos.h"
#include "real_mode_registers.h"

extern "C" std::uint16_t rv_program_segment;  // set by start.S before protected mode

namespace rv::dos {
namespace {

constexpr std::uint16_t kCarryFlag = 1;

}  // namespace

Registers Int21(Registers in) {
  dpmi::RealModeRegisters call{};
  call.eax = in.ax;
  call.ebx = in.bx;
  call.ecx = in.cx;
  call.edx = in.dx;
  call.ds = call.es = rv_program_segment;
  std::uint32_t status = 0x0300;
  bool hostFailed = false;
  asm volatile("int $0x31" : "+a"(status), "=@ccc"(hostFailed) : "b"(0x21), "c"(0), "D"(&call) : "memory");
  Registers out{
      .ax = call.eax, .bx = call.ebx, .cx = call.ecx, .dx = call.edx, .carry = (call.flags & kCarryFlag) != 0};
  if (hostFailed) out = {.ax = status & 0xFFFF, .carry = true};  // DOS was never reached
  return out;
}

}  // namespace rv::dos
