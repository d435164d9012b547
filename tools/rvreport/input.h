// Reading a whole input, where a failed read is an error and never taken for the end of the file,
// and an input past kMaxInputBytes is an error too: rvreport never holds more than that of one.
#pragma once

#include <cstddef>
#include <string>

namespace rvreport {

// 64 MiB: a memo of a hundred thousand runs is some 60 MB.
constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;

// ReadSomeBytes (system.h) or a stand-in for it.
using ReadSome = long long (*)(int descriptor, void* buffer, std::size_t size);

// Everything up to the end of the open file `descriptor` into `text`; on failure, false and the
// system's reason (or the limit passed) in `problem`.
[[nodiscard]] bool ReadAll(int descriptor, std::string& text, std::string& problem, ReadSome readSome = nullptr,
                           std::size_t limit = kMaxInputBytes);

// The whole file at `path`, the same way.
[[nodiscard]] bool ReadFile(const std::string& path, std::string& text, std::string& problem);

// "64 MiB", "1 MiB", "512 bytes": a limit as messages name it.
[[nodiscard]] std::string SizeText(std::size_t bytes);

}  // namespace rvreport
