// What rvreport prints: the text for a person, and the exports.
#pragma once

#include <string>
#include <vector>

#include "compare.h"
#include "report.h"

namespace rvreport {

// `value` with `decimals` decimals, as printf's %.*f writes it.
[[nodiscard]] std::string Fixed(double value, int decimals);

// Seconds with the run's resolution: "1.563" in plain style, "1.56" in padded style.
[[nodiscard]] std::string Seconds(double milliseconds, Style style);

// Every run's rounds and spread, then the comparison; the summary has a line a report instead.
[[nodiscard]] std::string FormatText(const Comparison& comparison);
[[nodiscard]] std::string FormatTextSummary(const Comparison& comparison);
[[nodiscard]] std::string FormatJson(const Comparison& comparison);
[[nodiscard]] std::string FormatCsv(const Comparison& comparison);
// The reports' table and verdicts, then a table of every run; the summary leaves that out.
[[nodiscard]] std::string FormatMarkdown(const Comparison& comparison);
[[nodiscard]] std::string FormatMarkdownSummary(const Comparison& comparison);
// A chart of every run's round durations, one colour a report.
[[nodiscard]] std::string FormatSvg(const Comparison& comparison);

}  // namespace rvreport
