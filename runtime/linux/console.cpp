// Standard output and input over file descriptors 1 and 0, without buffering: every write reaches
// the operating system at once, so a person watching sees each line the moment it is made.
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "io_error_numbers.h"
#include "linux_runtime.h"
#include "runtime.h"

namespace rv::rt {
namespace {

// A reader that closes the pipe (SIGPIPE) and a file that reaches the file-size limit (SIGXFSZ) must
// show as a failed write, EPIPE or EFBIG, not end the program unseen.
[[gnu::constructor]] void IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

void WriteText(const char* chars, std::uint8_t length) {
  if (IOErrorRecorded()) return;
  while (length > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, chars, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      RecordIOError(IOErrorNumber(errno, Stream::Output));
      return;
    }
    if (written == 0) {
      RecordIOError(kDiskWriteError);
      return;
    }
    chars += written;
    length = static_cast<std::uint8_t>(length - written);
  }
}

void ReadLine() {
  if (IOErrorRecorded()) return;
  char c = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      RecordIOError(IOErrorNumber(errno, Stream::Input));
      return;
    }
    if (got == 0 || c == '\n') return;  // end of input counts as Enter
  }
}

}  // namespace rv::rt
