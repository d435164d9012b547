// A release's sums: which release, if any, a program file's hash is of.
#pragma once

#include <optional>
#include <string>

namespace rvarchive {

// The release version a SHA256SUMS file (lines "HASH  NAME") gives `hash`, or none: the hash is
// looked for in the file and in the sums files it lists (PROGRAMS.SHA256SUMS beside it, read only
// when its SHA-256 is the one listed); the version is the one in the file's names
// ("runvell-1.0.0-..."), else the folder the file is in.
[[nodiscard]] std::optional<std::string> ReleaseOf(const std::string& sumsPath, const std::string& hash);

}  // namespace rvarchive
