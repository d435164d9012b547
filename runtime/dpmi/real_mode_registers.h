// DPMI's real-mode register structure, which int 31h functions 0300h-0302h read and write at the
// client's ES:DI: the registers a call down to real mode starts with and returns. The host's
// assembly (RMR_ offsets) and C++ code (RealModeRegisters) share this one definition.
#pragma once

#define RMR_EDI 0
#define RMR_ESI 4
#define RMR_EBP 8
#define RMR_EBX 16
#define RMR_EDX 20
#define RMR_ECX 24
#define RMR_EAX 28
#define RMR_FLAGS 32
#define RMR_ES 34
#define RMR_DS 36
#define RMR_FS 38
#define RMR_GS 40
#define RMR_IP 42
#define RMR_CS 44
#define RMR_SP 46
#define RMR_SS 48
#define RMR_SIZE 50

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>

namespace rv::dpmi {

// The eight general registers in PUSHAD's order, then the flags and the segments. SS:SP 0:0 asks
// for the host's stack.
struct [[gnu::packed]] RealModeRegisters {
  std::uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
  std::uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};

static_assert(offsetof(RealModeRegisters, edi) == RMR_EDI && offsetof(RealModeRegisters, esi) == RMR_ESI &&
              offsetof(RealModeRegisters, ebp) == RMR_EBP && offsetof(RealModeRegisters, ebx) == RMR_EBX &&
              offsetof(RealModeRegisters, edx) == RMR_EDX && offsetof(RealModeRegisters, ecx) == RMR_ECX &&
              offsetof(RealModeRegisters, eax) == RMR_EAX && offsetof(RealModeRegisters, flags) == RMR_FLAGS &&
              offsetof(RealModeRegisters, es) == RMR_ES && offsetof(RealModeRegisters, ds) == RMR_DS &&
              offsetof(RealModeRegisters, fs) == RMR_FS && offsetof(RealModeRegisters, gs) == RMR_GS &&
              offsetof(RealModeRegisters, ip) == RMR_IP && offsetof(RealModeRegisters, cs) == RMR_CS &&
              offsetof(RealModeRegisters, sp) == RMR_SP && offsetof(RealModeRegisters, ss) == RMR_SS &&
              sizeof(RealModeRegisters) == RMR_SIZE);

}  // namespace rv::dpmi
#endif
