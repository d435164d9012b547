// What the commands and the server both show of results: figures, exports, comparisons.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store.h"

namespace rvarchive {

// Seconds with three decimals, or "–" for none.
[[nodiscard]] std::string MedianText(const Result& result);

[[nodiscard]] nlohmann::json ResultJson(const Result& result);
// With every run's rounds, read again from the raw report.
[[nodiscard]] nlohmann::json ResultJsonWithRounds(Store& store, const Result& result);

[[nodiscard]] std::string ExportCsv(const std::vector<Result>& results);

// The comparison of `b` with `a` as rvreport says it: the verdict, the ratio and its interval.
struct ComparisonView {
  std::string verdict;
  std::optional<double> ratio;
  std::optional<double> low, high;  // high none: no bound
  bool distinguishable = false;
  std::vector<std::string> warnings;
};
[[nodiscard]] ComparisonView Compare(Store& store, const Result& a, const Result& b);

// How a result is named in a comparison: "#12 rvtext32 on Pentium 90".
[[nodiscard]] std::string ResultLabel(const Result& result);

}  // namespace rvarchive
