// I/O error numbers the run-times record beside the platform's own error numbers.
#pragma once

#include <cstdint>

namespace rv::rt {

inline constexpr std::uint16_t kDiskWriteError = 101;       // full disk, or fewer bytes written than asked
inline constexpr std::uint16_t kFileNotOpenForInput = 104;  // standard input closed or never opened
inline constexpr std::uint16_t kFileNotOpenForOutput = 105; // standard output closed or never opened

}  // namespace rv::rt
