/*
 * Maps errno to the run-time's I/O error numbers: EBADF depends on the stream's direction, ENOSPC
 * becomes a disk write error, others keep their value.
 */
#include <cerrno>

#include "io_error_numbers.h"
#include "linux_runtime.h"

namespace rv::rt {

std::uint16_t IOErrorNumber(int errnoValue, Stream stream) {
  switch (errnoValue) {
    case EBADF:
      return stream == Stream::Output ? kFileNotOpenForOutput : kFileNotOpenForInput;
    case ENOSPC:
      return kDiskWriteError;
    default:
      return static_cast<std::uint16_t>(errnoValue);
  }
}

}  // namespace rv::rt
