// What the commands and the server both show of results: a result's figures and JSON, a list's
// cursors, a comparison of two, and a program's medians across machines.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rvreport/report.h"
#include "store.h"

namespace rvarchive {

// A text or number for JSON: null where it is not known (empty, or none).
[[nodiscard]] nlohmann::json TextOrNull(const std::string& text);
[[nodiscard]] nlohmann::json NumberOrNull(const std::optional<int>& number);

// Seconds with three decimals, or "–" for none.
[[nodiscard]] std::string MedianText(const Result& result);

[[nodiscard]] nlohmann::json ResultJson(const Result& result);
// With every run's rounds, read again from the raw report.
[[nodiscard]] nlohmann::json ResultJsonWithRounds(Store& store, const Result& result);

// Every result `filter` matches, in the order of their ids, read `chunk` rows a query so that no
// more than one chunk is held whatever the archive's size.
void EachResult(Store& store, Filter filter, const std::function<void(const Result&)>& each, long long chunk = 500);

// A list's cursor as a link carries it: the row's id, and after a comma its sort key's value for
// orders other than by id ("12", "12,rvtext32", "12,1510.5").
[[nodiscard]] std::string CursorText(const Result& result, Filter::Sort sort);
// The cursor of such a text, or none for one that does not read.
[[nodiscard]] std::optional<Filter::Cursor> CursorOf(const std::string& text, Filter::Sort sort, bool before);

// Text order with each run of digits taken as its number: "m2" before "m10".
[[nodiscard]] bool NaturalLess(const std::string& a, const std::string& b);
struct NaturalOrder {
  bool operator()(const std::string& a, const std::string& b) const { return NaturalLess(a, b); }
};

// Which of a program's results the distribution page draws: every machine or one (its text
// exactly), all medians or those from `from` to `to` seconds, and which page of machines.
struct DistributionQuery {
  std::string program, machine;
  std::optional<double> from, to;
  long long page = 1;
};
struct Point {
  long long id = 0;
  double seconds = 0;  // the result's median round
};
// The query's results with a median, by machine in natural order, each machine's in rising median.
using MediansByMachine = std::map<std::string, std::vector<Point>, NaturalOrder>;
[[nodiscard]] MediansByMachine MediansOf(Store& store, const DistributionQuery& query);

// The comparison of `b` with `a` as rvreport says it: the verdict, the ratio and its interval.
struct ComparisonView {
  std::string verdict;
  std::optional<double> ratio;
  std::optional<double> low, high;  // high none: no bound
  bool distinguishable = false;
  bool itself = false;  // a result against itself: 1, and no interval to give
  std::vector<std::string> warnings;
};
[[nodiscard]] ComparisonView Compare(Store& store, const Result& a, const Result& b);
// The same of two reports read already, each named as ResultLabel names its result.
[[nodiscard]] ComparisonView Compare(const rvreport::Report& a, const rvreport::Report& b);

// How a result is named in a comparison: "#12 rvtext32 on Pentium 90".
[[nodiscard]] std::string ResultLabel(const Result& result);

}  // namespace rvarchive
