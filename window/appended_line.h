// The text a backend appends to a multi-line edit for one line: CR LF first where the text so far
// does not end in a line break, then the line and its CR LF, NUL-terminated.
#pragma once

#include "short_string.h"

namespace vcl {

struct AppendedLine {
  AppendedLine(const rv::ShortString& line, bool needsBreak) {
    int length = 0;
    if (needsBreak) {
      chars[length++] = '\r';
      chars[length++] = '\n';
    }
    for (int i = 0; i < line.size(); ++i) chars[length++] = line[static_cast<std::uint8_t>(i)];
    chars[length++] = '\r';
    chars[length++] = '\n';
    chars[length] = '\0';
  }
  char chars[2 + rv::ShortString::kCapacity + 3];
};

}  // namespace vcl
