// A run-time error: the report and CR LF as one string by DOS's print-string service, and the end
// of the program through the DPMI host (interrupt 21h, 4Ch, in protected mode, which the host must
// see) with the error number as its exit code.
//
// The address is the failed check's logical one: segment 0001, the program's one code segment
// (code, data and stack share it), and the offset in it, which is the address in the linked file:
// `addr2line -e RVTEXT16.elf 0xOOOO` and the linker map RVTEXT16.map name it. A selector is
// no use to a person: it depends on the host.
#include "dos.h"

namespace rv::rt {
namespace {

constexpr std::uint16_t kCodeSegment = 1;

}  // namespace

SegmentOffset CodeAddress(const void* address) {
  return {kCodeSegment, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(address))};
}

void StopWithRunError(std::uint16_t code, const void* address) {
  const ShortString report = RunErrorReportAt(code, address) + "\r\n$";
  dos::Int21({.ax = 0x0900, .dx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(report.data()))});
  asm volatile("int $0x21" : : "a"(0x4C00u | (code & 0xFFu)));
  __builtin_unreachable();
}

}  // namespace rv::rt
