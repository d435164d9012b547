// The DOS services the real-mode run-time uses, through interrupt 21h.
//
//   clock.cpp    the time of day, function 2Ch
//   console.cpp  standard output and input by handle, functions 40h and 3Fh
//   stop.cpp     the run-time error report by direct console output (06h), and the end (4Ch)
//   memory.cpp   the memcpy and memset the compiler calls for copies and clears
#pragma once

#include <cstdint>

#include "io_result.h"

namespace rv::dos {

struct Registers {
  std::uint32_t ax = 0;
  std::uint32_t bx = 0;
  std::uint32_t cx = 0;
  std::uint32_t dx = 0;
  bool carry = false;
};

// Calls interrupt 21h with the registers given and returns them as DOS left them.
// DOS reports a failure in the carry flag, which the compiler reads as a flag output.
inline Registers Int21(Registers in) {
  Registers out = in;
  asm volatile("int $0x21" : "+a"(out.ax), "+b"(out.bx), "+c"(out.cx), "+d"(out.dx), "=@ccc"(out.carry) : : "memory");
  return out;
}

}  // namespace rv::dos
