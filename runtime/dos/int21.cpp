// DOS called directly: in real mode DS already holds the program's segment.
#include "dos.h"

namespace rv::dos {

Registers Int21(Registers in) {
  Registers out = in;
  bool carry = false;
  asm volatile("int $0x21" : "+a"(out.ax), "+b"(out.bx), "+c"(out.cx), "+d"(out.dx), "=@ccc"(carry) : : "memory");
  out.carry = carry;
  return out;
}

}  // namespace rv::dos
