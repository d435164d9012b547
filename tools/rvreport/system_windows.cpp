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
  return ::_wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

void CloseDescriptor(int descriptor) {
  ::_close(descriptor);  // read-only: closing cannot lose anything
}

void ReadStandardInputAsBytes() {
  ::_setmode(kStandardInput, _O_BINARY);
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
