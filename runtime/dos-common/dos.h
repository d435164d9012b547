// The DOS services both DOS targets use, through interrupt 21h. Each target supplies Int21: the
// real-mode program calls DOS directly, the protected-mode program through its DPMI host.
//
//   clock.cpp    the time of day, function 2Ch
//   console.cpp  standard output and input by handle, functions 40h and 3Fh
//   memory.cpp   the memcpy and memset the compiler calls for copies and clears
//   processor_check.S  the 386 check each start-up makes first, in 8086 instructions, with the
//                probe ../common/processor_generation.S that the 16-bit Windows start-up uses too
//   com.ld       the layout of the .COM image both targets are linked into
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

// Calls DOS with the registers given and returns them as DOS left them. An address in DX is an
// offset in the program's own segment, as DOS sees it in DS.
Registers Int21(Registers in);

}  // namespace rv::dos
