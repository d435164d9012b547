// Windows (the C run-time's descriptors): opened in binary mode, or the run-time would turn CR LF
// into LF and take a Ctrl-Z byte for the end of the file. Reads are capped at what its int holds.
// Output is UTF-8, which the console shows only in its code page 65001.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>
#include <cstdlib>

#include "system.h"

namespace rvreport {

long long ReadSomeBytes(int descriptor, void* buffer, std::size_t size) {
  const unsigned int most = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  return ::_read(descriptor, buffer, most);
}

int OpenForReading(const std::string& path) {
  return ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

void CloseDescriptor(int descriptor) {
  ::_close(descriptor);  // read-only: closing cannot lose anything
}

void ReadStandardInputAsBytes() {
  ::_setmode(kStandardInput, _O_BINARY);
}

namespace {
UINT consoleCodePage = 0;
void RestoreConsoleCodePage() {
  ::SetConsoleOutputCP(consoleCodePage);
}
}  // namespace

// The console's code page belongs to the console, not to rvreport: it is put back at the end.
void ShowOutputAsUtf8() {
  consoleCodePage = ::GetConsoleOutputCP();
  if (consoleCodePage == 0 || consoleCodePage == CP_UTF8) return;  // no console, or UTF-8 already
  if (::SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
}

}  // namespace rvreport
