// Windows (the C run-time's descriptors): opened in binary mode, or the run-time would turn CR LF
// into LF and take a Ctrl-Z byte for the end of the file. Reads are capped at what its int holds.
// Names go through the wide-character calls, so that a name outside the ANSI code page opens;
// a console is written wide characters, which it shows whatever its code page.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <climits>

#include "system.h"

namespace rvreport {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Utf8(const wchar_t* wide) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

}  // namespace

long long ReadSomeBytes(int descriptor, void* buffer, std::size_t size) {
  const unsigned int most = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  return ::_read(descriptor, buffer, most);
}

int OpenForReading(const std::string& path) {
  const std::wstring name = Wide(path);
  const int descriptor = ::_wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  // The run-time refuses a folder as EACCES; it is EISDIR, "Is a directory", as on Linux.
  if (descriptor < 0 && errno == EACCES) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
  }
  return descriptor;
}

void CloseDescriptor(int descriptor) {
  ::_close(descriptor);  // read-only: closing cannot lose anything
}

void ReadStandardInputAsBytes() {
  ::_setmode(kStandardInput, _O_BINARY);
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

namespace {

// The volume and file index of an open handle: what tells two names of one file apart.
std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION facts{};
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &facts)) return std::nullopt;
  const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                       (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return FileIdentity{facts.dwVolumeSerialNumber,
                      static_cast<unsigned long long>(facts.nFileIndexHigh) << 32 | facts.nFileIndexLow, regular};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  // No access asked, and folders opened too: only the file's facts are read.
  const HANDLE handle = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = IdentityOfHandle(handle);
  ::CloseHandle(handle);
  return identity;
}

std::optional<FileIdentity> StandardInputIdentity() {
  return IdentityOfHandle(::GetStdHandle(STD_INPUT_HANDLE));
}

std::vector<std::string> ArgumentsAsUtf8(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) ::LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

std::FILE* OpenForWriting(const std::string& path) {
  return ::_wfopen(Wide(path).c_str(), L"wb");
}

bool WriteText(std::FILE* stream, const std::string& text) {
  const HANDLE handle = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  std::fflush(stream);
  const std::wstring wide = Wide(text);
  for (std::size_t at = 0; at < wide.size();) {
    const DWORD most = wide.size() - at > 16384 ? 16384 : static_cast<DWORD>(wide.size() - at);
    DWORD written = 0;
    if (!::WriteConsoleW(handle, wide.data() + at, most, &written, nullptr) || written == 0) {
      errno = EIO;
      return false;
    }
    at += written;
  }
  return true;
}

}  // namespace rvreport
