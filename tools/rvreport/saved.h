// Reports as people keep them: saved as UTF-16 by an editor, indented, quoted in a mail, with
// blanks at the ends of lines. What is taken off here is never part of a report line.
#pragma once

#include <string>
#include <string_view>

namespace rvreport {

// The text as UTF-8: UTF-16 (LE or BE, told by its byte-order mark) converted, with U+FFFD for a
// surrogate without its pair and an odd last byte dropped; a UTF-8 byte-order mark taken off; any
// other text as it is.
[[nodiscard]] std::string TextAsSaved(std::string_view bytes);

// A line without the blanks (spaces, tabs) at either end and without quote marks before it: any
// number of ">", each with or without a blank after it.
[[nodiscard]] std::string_view Unwrapped(std::string_view line);

}  // namespace rvreport
