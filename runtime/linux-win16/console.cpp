// 16-bit Windows text stand-in: a task with no text window, whose standard files are never opened.
// The first write records I/O error 105, and the check after it stops the program.
#include "io_error_numbers.h"
#include "linux_runtime.h"
#include "runtime.h"

namespace rv::rt {

void WriteText(const char* /*chars*/, std::uint8_t /*length*/) { RecordIOError(kFileNotOpenForOutput); }

void ReadLine() { RecordIOError(kFileNotOpenForInput); }

}  // namespace rv::rt
