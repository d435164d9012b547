// The text-mode line sink: the report line, then CR LF, each straight to standard output. Programs
// that check twice a line also check after the text.
#pragma once

#include "runtime.h"
#include "short_string.h"

namespace rv {

template <bool CheckAfterText>
void WriteLine(const ShortString& line) {
  rt::WriteText(line.data(), line.size());
  if constexpr (CheckAfterText) rt::CheckIO();
  rt::WriteText("\r\n", 2);
}

}  // namespace rv
