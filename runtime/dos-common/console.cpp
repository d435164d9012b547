// Standard output and input by DOS handle: 1 for output, 0 for input. DOS reports a failure with the
// carry flag and its error number; fewer bytes written than asked is a disk write error.
//
// The wait for Enter reads one byte at a time and stops at the first CR or LF. The console gives CR
// for Enter: real DOS has the LF that follows already in its line buffer, but DOSBox waits for
// another key, so nothing is read after the CR. Standard input that is the NUL device is the end
// of input at once, as on real DOS: DOSBox's NUL gives bytes without end.
#include "dos.h"
#include "io_error_numbers.h"
#include "runtime.h"

namespace rv::rt {
namespace {

constexpr std::uint16_t kStandardInput = 0;
constexpr std::uint16_t kStandardOutput = 1;

// Device information (function 4400h, in DX): a character device, and of those the NUL device.
constexpr std::uint16_t kIsCharacterDevice = 0x0080;
constexpr std::uint16_t kIsNulDevice = 0x0004;

bool StandardInputIsNul() {
  const dos::Registers info = dos::Int21({.ax = 0x4400, .bx = kStandardInput});
  const std::uint16_t nul = kIsCharacterDevice | kIsNulDevice;
  return !info.carry && (info.dx & nul) == nul;
}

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
  if (IOErrorRecorded() || StandardInputIsNul()) return;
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
    if ((got.ax & 0xFFFF) == 0 || c == '\r' || c == '\n') return;  // end of input ends the wait too
  }
}

}  // namespace rv::rt
