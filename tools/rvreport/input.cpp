#include "input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rvreport {

bool ReadAll(int descriptor, std::string& text, std::string& problem, ReadSome readSome) {
  if (readSome == nullptr) readSome = ::read;
  char buffer[65536];
  text.clear();
  for (;;) {
    const ssize_t got = readSome(descriptor, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      problem = std::strerror(errno);
      return false;
    }
  }
}

bool ReadFile(const std::string& path, std::string& text, std::string& problem) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    problem = std::strerror(errno);
    return false;
  }
  const bool read = ReadAll(descriptor, text, problem);
  ::close(descriptor);  // read-only: closing cannot lose anything
  return read;
}

}  // namespace rvreport
