// Standard output and input by DOS handle: 1 for output, 0 for input. DOS reports a failure with the
// carry flag and its error number; fewer bytes written than asked is a disk write error.
#include "dos.h"
#include "io_error_numbers.h"
#include "runtime.h"

namespace rv::rt {
namespace {

constexpr std::uint16_t kStandardInput = 0;
constexpr std::uint16_t kStandardOutput = 1;

}  // namespace

void WriteText(const char* chars, std::uint8_t length) {
  if (IOErrorRecorded() || length == 0) return;
  const dos::Registers written =
      dos::Int21({.ax = 0x4000,
                  .bx = kStandardOutput,
                  .cx = length,
                  .dx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(chars))});
  if (written.carry)
    RecordIOError(static_cast<std::uint16_t>(written.ax));
  else if ((written.ax & 0xFFFF) < length)
    RecordIOError(kDiskWriteError);
}

void ReadLine() {
  if (IOErrorRecorded()) return;
  char c = 0;
  for (;;) {
    const dos::Registers got = dos::Int21({.ax = 0x3F00,
                                           .bx = kStandardInput,
                                           .cx = 1,
                                           .dx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&c))});
    if (got.carry) {
      RecordIOError(static_cast<std::uint16_t>(got.ax));
      return;
    }
    if ((got.ax & 0xFFFF) == 0 || c == '\n') return;  // end of input counts as Enter
  }
}

}  // namespace rv::rt
