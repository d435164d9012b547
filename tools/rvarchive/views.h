// What the commands and the server both show of results: figures, exports, comparisons.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <optional>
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

// Every result `filter` matches, in the order of their ids, read `chunk` rows a query so that no
// more than one chunk is held whatever the archive's size.
void EachResult(Store& store, Filter filter, const std::function<void(const Result&)>& each, long long chunk = 500);

// Every result, CSV a row a result or a JSON array with every run's rounds, read a chunk at a
// time so that no more than a chunk is held whatever the archive's size: each Next gives the next
// chunk's text (the first with the CSV head, or "["), and an empty text once all is given.
class Export {
 public:
  enum class Format { Csv, Json };
  explicit Export(Format format) : format_(format) {}
  [[nodiscard]] std::string Next(Store& store);

 private:
  Format format_;
  long long given_ = 0;  // results given so far, in the order of their ids
  bool started_ = false, finished_ = false;
};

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
  std::vector<std::string> warnings;
};
[[nodiscard]] ComparisonView Compare(Store& store, const Result& a, const Result& b);

// The program rounds are compared with on a processor: one of text loops, the same work in every
// build.
inline constexpr char kBaselineProgram[] = "rvtext32";

// A program as the processor and matrix pages tell it apart: its name, the toolchain that built it
// and the kind of system it ran on (SystemKind).
struct Variant {
  std::string program, toolchain, system;
  auto operator<=>(const Variant&) const = default;
};
// A system's text up to its version: "Linux" of "Linux 6.1.0-28-amd64 x86_64, Debian ...", "wine"
// of "wine-8.0 (Debian 8.0~repack-4) on Linux-...", "MS-DOS" of "MS-DOS 6.22".
[[nodiscard]] std::string SystemKind(const std::string& system);

// The named processors, one a name (the pages tell processors apart by name), each with the results
// of every processor of that name and the fields of the one that records its vendor; `processors`
// as Store::Processors gives them, by name.
[[nodiscard]] std::vector<ProcessorCount> ProcessorsByName(const std::vector<ProcessorCount>& processors);

// A variant's newest result on a processor, against the processor's rvtext32 as rvreport compares
// two reports: the one of the same toolchain and kind of system, else of the same kind of system,
// else of the same toolchain, else the newest.
struct RatioCell {
  Result result;
  long long results = 0;  // of that variant on the processor
  std::optional<Result> baseline;
  ComparisonView comparison;  // of `result` against `baseline`
};
using ProcessorTable = std::map<Variant, RatioCell>;
[[nodiscard]] ProcessorTable ProcessorResults(Store& store, const std::string& processorName);

// How a result is named in a comparison: "#12 rvtext32 on Pentium 90".
[[nodiscard]] std::string ResultLabel(const Result& result);

}  // namespace rvarchive
