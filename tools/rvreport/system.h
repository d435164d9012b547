// The few calls on the operating system that rvreport makes, one file a system: opening a file to
// read, reading from a descriptor, closing it, telling which file a name is. Every input is read
// as bytes, never translated.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace rvreport {

constexpr int kStandardInput = 0;

// Bytes read into `buffer`, 0 at the end of the file, or -1 with errno set.
long long ReadSomeBytes(int descriptor, void* buffer, std::size_t size);

// A descriptor for reading the file at `path`, or -1 with errno set.
int OpenForReading(const std::string& path);

void CloseDescriptor(int descriptor);

// Standard input as bytes, whatever the system does to text by default.
void ReadStandardInputAsBytes();

// Whether standard input is a terminal (a console), where nothing waits to be read.
bool StandardInputIsTerminal();

// Which file a name is: two names of one file (a link, another path) have the same identity.
struct FileIdentity {
  unsigned long long device = 0, index = 0;
  bool regular = false;  // a file of bytes, not a device, pipe or folder
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.index == b.index;
  }
};

// The identity of the file at `path`, or none where there is no file (or it cannot be looked at).
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The identity of the file standard input reads, or none.
std::optional<FileIdentity> StandardInputIdentity();

// The program's arguments as UTF-8, whatever the system's code page: file names outside it too.
std::vector<std::string> ArgumentsAsUtf8(int argc, char** argv);

// The file at `path` (UTF-8) opened for writing bytes, or null with errno set.
std::FILE* OpenForWriting(const std::string& path);

// All of the UTF-8 `text` written to `stream` (stdout or stderr): as characters to a console, as
// the bytes they are to a file or pipe. Whether all of it was written; errno says why not.
bool WriteText(std::FILE* stream, const std::string& text);

}  // namespace rvreport
