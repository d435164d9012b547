// libFuzzer target: any bytes given to the report parser, and every export of what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format.h"
#include "report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rvreport::ParseError error;
  std::optional<rvreport::Report> report =
      rvreport::ParseReport(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", error);
  if (report && !report->runs.empty()) {
    const std::vector<rvreport::Report> reports{*report, *report};
    const rvreport::Comparison comparison{reports, 1};
    (void)rvreport::FormatText(comparison);
    (void)rvreport::FormatJson(comparison);
    (void)rvreport::FormatCsv(comparison);
    (void)rvreport::FormatMarkdown(comparison);
    (void)rvreport::FormatSvg(comparison);
  }
  return 0;
}
