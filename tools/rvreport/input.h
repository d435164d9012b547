// Reading a whole input, where a failed read is an error and never taken for the end of the file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace rvreport {

// read(2) or a stand-in for it.
using ReadSome = ssize_t (*)(int descriptor, void* buffer, std::size_t size);

// Everything up to the end of the open file `descriptor` into `text`; on failure, false and the
// system's reason in `problem`.
[[nodiscard]] bool ReadAll(int descriptor, std::string& text, std::string& problem, ReadSome readSome = nullptr);

// The whole file at `path`, the same way.
[[nodiscard]] bool ReadFile(const std::string& path, std::string& text, std::string& problem);

}  // namespace rvreport
