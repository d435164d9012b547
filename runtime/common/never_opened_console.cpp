// The standard files of a 16-bit Windows task with no text window: never opened. The first write
// records I/O error 105, and the check after it stops the program.
#include "io_error_numbers.h"
#include "io_result.h"
#include "runtime.h"

namespace rv::rt {

void WriteText(const char* /*chars*/, std::uint8_t /*length*/) { RecordIOError(kFileNotOpenForOutput); }

void ReadLine() { RecordIOError(kFileNotOpenForInput); }

}  // namespace rv::rt
