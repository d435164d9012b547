// The archive's HTML pages: every stored text escaped, no script needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store.h"
#include "views.h"

namespace rvarchive::pages {

// Text for HTML, in an element or an attribute's quotes.
[[nodiscard]] std::string Html(const std::string& text);

// The list: results by program and machine, filtered and sorted as `filter` says; `shown` of `total`.
[[nodiscard]] std::string List(const std::vector<Result>& results, const Filter& filter,
                               const std::vector<std::string>& programs, long long total);
// One result: its fields, a chart of each run's rounds, and the raw report.
[[nodiscard]] std::string ResultPage(const Result& result, const std::string& raw);
[[nodiscard]] std::string ComparePage(const Result& a, const Result& b, const ComparisonView& view);
// One program's results across machines.
[[nodiscard]] std::string Distribution(const std::string& program, const std::vector<std::string>& programs,
                                       const std::vector<Result>& results);
[[nodiscard]] std::string Problem(const std::string& title, const std::string& message);

}  // namespace rvarchive::pages
