// libFuzzer target: any bytes given to the report parser, whole or with --partial, and every
// export and comparison of what it accepts: with itself, and with a text program's report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rvreport/compare.h"
#include "rvreport/escape.h"
#include "rvreport/format.h"
#include "rvreport/report.h"

namespace {

// One plain run of 20 rounds, as a text program writes it.
rvreport::Report TextProgramReport() {
  std::string text = "Start ....  10:0:0.0\r\n";
  for (int round = 1; round <= 20; ++round)
    text += std::to_string(round) + ".  10:0:" + std::to_string(round) + "." + std::to_string(round * 7) + "\r\n";
  text += "End..  10:0:20.140\r\n";
  rvreport::ParseError error;
  return *rvreport::ParseReport(text, "text.txt", error);
}

void Exports(const std::vector<rvreport::Report>& reports, std::size_t baseline) {
  const rvreport::Comparison comparison{reports, baseline};
  (void)rvreport::FormatText(comparison);
  (void)rvreport::ComparisonWarnings(comparison);
  // Whatever bytes the input holds, every export is UTF-8.
  for (const std::string& out : {rvreport::FormatJson(comparison), rvreport::FormatCsv(comparison),
                                 rvreport::FormatMarkdown(comparison), rvreport::FormatSvg(comparison)})
    if (rvreport::ValidUtf8(out) != out) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const rvreport::Report textProgram = TextProgramReport();
  // The input's first bytes serve as the report's name too, so that every escape of a name is fuzzed.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool partial : {false, true}) {
    rvreport::ParseError error;
    std::optional<rvreport::Report> report =
        rvreport::ParseReport(text, std::string(text.substr(0, 24)), error, partial);
    if (!report) continue;
    if (report->runs.empty()) __builtin_trap();  // a report holding no run is an error
    Exports({*report, *report}, 1);
    Exports({*report, textProgram}, 1);
    Exports({textProgram, *report}, 1);
  }
  return 0;
}
