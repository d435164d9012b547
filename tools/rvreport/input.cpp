/*
 * Reads a whole descriptor or file into a string, block by block, and returns false with a reason
 * when a read fails or the limit is passed.
 */
#include "input.h"

#include <cerrno>
#include <cstring>

#include "system.h"

namespace rvreport {

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool ReadAll(int descriptor, std::string& text, std::string& problem, ReadSome readSome, std::size_t limit) {
  if (readSome == nullptr) readSome = ReadSomeBytes;
  char buffer[65536];
  text.clear();
  for (;;) {
    const long long got = readSome(descriptor, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got > 0) {
      const std::size_t size = static_cast<std::size_t>(got);
      // text never grows past limit, so this subtraction cannot wrap, as adding the two sizes
      // could. An input of exactly limit bytes is still accepted.
      if (size > limit - text.size()) {
        problem = "larger than " + SizeText(limit) + ", the most rvreport reads";
        text.clear();
        return false;
      }
      text.append(buffer, size);
    } else if (errno != EINTR) {
      // EINTR, a read interrupted by a signal, does not get here: the loop tries again.
      problem = std::strerror(errno);
      return false;
    }
  }
}

bool ReadFile(const std::string& path, std::string& text, std::string& problem) {
  const int descriptor = OpenForReading(path);
  if (descriptor < 0) {
    problem = std::strerror(errno);
    return false;
  }
  const bool read = ReadAll(descriptor, text, problem);
  CloseDescriptor(descriptor);
  return read;
}

}  // namespace rvreport
