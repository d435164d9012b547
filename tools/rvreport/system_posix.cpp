// POSIX: descriptors are bytes already; a file opened here is not handed to a child.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system.h"

namespace rvreport {

long long ReadSomeBytes(int descriptor, void* buffer, std::size_t size) {
  return ::read(descriptor, buffer, size);
}

int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

void CloseDescriptor(int descriptor) {
  ::close(descriptor);  // read-only: closing cannot lose anything
}

void ReadStandardInputAsBytes() {}

bool StandardInputIsTerminal() {
  return ::isatty(kStandardInput) == 1;
}

namespace {

FileIdentity IdentityFrom(const struct stat& facts) {
  return {static_cast<unsigned long long>(facts.st_dev), static_cast<unsigned long long>(facts.st_ino),
          S_ISREG(facts.st_mode)};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
  return IdentityFrom(facts);
}

std::optional<FileIdentity> StandardInputIdentity() {
  struct stat facts {};
  if (::fstat(kStandardInput, &facts) != 0) return std::nullopt;
  return IdentityFrom(facts);
}

// Arguments are bytes already, and terminals take the locale's encoding, UTF-8 wherever rvreport's
// names are.
std::vector<std::string> ArgumentsAsUtf8(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::FILE* OpenForWriting(const std::string& path) {
  return std::fopen(path.c_str(), "wb");
}

bool WriteText(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace rvreport
