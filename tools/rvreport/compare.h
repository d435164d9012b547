// How two reports compare: the ratio of their median rounds with its interval, the verdict a
// person reads, and what makes the comparison doubtful.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report.h"
#include "stats.h"

namespace rvreport {

// The reports compared with the one at `baseline`.
struct Comparison {
  const std::vector<Report>& reports;
  std::size_t baseline = 0;
};

struct Ratio {
  double value = 0;  // the report's median round over the baseline's: below 1 when it ran faster
  // From the ends of both medians' intervals (MedianInterval): the lowest over the highest, the
  // highest over the lowest; at least 95 % sure to hold the ratio of the true medians. The high end
  // is infinite when the baseline's interval reaches 0.
  std::optional<Interval> interval;
};

// None when either report has no counted round or a median round of 0 or less.
[[nodiscard]] std::optional<Ratio> RatioOf(const Report& report, const Report& baseline);

// Why there is no ratio, naming the report as `name` shows it.
[[nodiscard]] std::optional<std::string> NoRatio(const Report& report, const std::string& name);

// "A ran 2.00 ± 0.09 times as fast as B (95 % interval 1.92 to 2.09)", the faster one first, and
// "not distinguishable" where the interval holds 1; the names as `name` shows them.
[[nodiscard]] std::string Verdict(const Report& report, const Report& baseline, std::string (*name)(const Report&));

// Whether an interval holds a ratio of 1.
[[nodiscard]] bool HoldsOne(const Interval& interval);

// What makes the comparison doubtful: one file read as two reports (Report::sameFileAs), and a
// window's runs compared with a text program's, whose rounds hold different work between their stamps.
[[nodiscard]] std::vector<std::string> ComparisonWarnings(const Comparison& comparison);

// "runs 1 (line 2), 2 (line 24) and 3 (line 25)": a report's runs and where each starts.
[[nodiscard]] std::string RunList(const Report& report);

}  // namespace rvreport
