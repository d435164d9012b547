// Text from a report or a file name made safe to show: bad bytes escaped, every export's syntax kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rvreport {

// For a person: control bytes, DEL and bytes that are not UTF-8 become \xNN and \ becomes \\, so
// that what is shown says which bytes there are; valid UTF-8 stays as it is. At most `limit` bytes of
// `text` are shown, then "...".
[[nodiscard]] std::string Printable(std::string_view text, std::size_t limit = std::string_view::npos);

// A file name for a person: as Printable, but \ stays as it is, the separator of Windows paths.
[[nodiscard]] std::string PrintableName(std::string_view name);

// Bad input in a message: "text" escaped as above and " as \", cut after a few dozen bytes with
// its whole length.
[[nodiscard]] std::string Quoted(std::string_view text);

// For XML and HTML, in text and in quoted attribute values: & < > " ' become references. The text
// must already be free of control bytes and valid UTF-8 (as Printable or ValidUtf8 make it).
[[nodiscard]] std::string MarkupText(std::string_view text);

// For the exports that must be UTF-8: every byte that is not part of a valid sequence becomes U+FFFD.
[[nodiscard]] std::string ValidUtf8(std::string_view text);

}  // namespace rvreport
