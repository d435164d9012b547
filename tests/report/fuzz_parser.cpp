// libFuzzer target: any bytes given to the report parser, and every export of what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "escape.h"
#include "format.h"
#include "report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input's first bytes serve as the report's name too, so that every escape of a name is fuzzed.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rvreport::ParseError error;
  std::optional<rvreport::Report> report = rvreport::ParseReport(text, std::string(text.substr(0, 24)), error);
  if (report && !report->runs.empty()) {
    const std::vector<rvreport::Report> reports{*report, *report};
    const rvreport::Comparison comparison{reports, 1};
    (void)rvreport::FormatText(comparison);
    // Whatever bytes the input holds, every export is UTF-8.
    for (const std::string& out : {rvreport::FormatJson(comparison), rvreport::FormatCsv(comparison),
                                   rvreport::FormatMarkdown(comparison), rvreport::FormatSvg(comparison)})
      if (rvreport::ValidUtf8(out) != out) __builtin_trap();
  }
  return 0;
}
