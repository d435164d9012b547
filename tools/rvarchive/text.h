// Stored text: UTF-8 counted in characters, and the characters no stored text may hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rvarchive {

// Characters (code points) in UTF-8 text.
[[nodiscard]] std::size_t Characters(const std::string& text);
// Spaces, tabs and line ends.
inline constexpr std::string_view kWhitespace = " \t\r\n";
// `text` without the characters of `blanks` at its ends.
[[nodiscard]] std::string Trimmed(const std::string& text, std::string_view blanks = kWhitespace);
[[nodiscard]] bool IsUtf8(const std::string& text);

// The first character of `text` no stored text may hold, as "U+0000", or empty: control characters
// but tab (and, where `lines`, line ends), which the two databases keep differently (PostgreSQL
// refuses a NUL) and a terminal obeys; and the invisible ones that let one name pass for another
// (zero-width characters and the bidirectional controls, which reorder what follows them).
[[nodiscard]] std::string RefusedCharacter(const std::string& text, bool lines = false);

}  // namespace rvarchive
