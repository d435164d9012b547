// The few calls on the operating system that rvreport makes, one file a system: opening a file to
// read, reading from a descriptor, closing it. Every input is read as bytes, never translated.
#pragma once

#include <cstddef>
#include <string>

namespace rvreport {

constexpr int kStandardInput = 0;

// Bytes read into `buffer`, 0 at the end of the file, or -1 with errno set.
long long ReadSomeBytes(int descriptor, void* buffer, std::size_t size);

// A descriptor for reading the file at `path`, or -1 with errno set.
int OpenForReading(const std::string& path);

void CloseDescriptor(int descriptor);

// Standard input as bytes, whatever the system does to text by default.
void ReadStandardInputAsBytes();

// A console shows what rvreport writes as UTF-8 (file names, "±") until rvreport ends.
void ShowOutputAsUtf8();

}  // namespace rvreport
