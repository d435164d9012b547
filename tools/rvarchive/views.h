// What the commands and the server both show of results: figures, exports, comparisons.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report.h"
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
  long long given_ = 0;   // results given so far, in the order of their ids
  long long lastId_ = 0;  // the last one's: the next chunk is the results after it
  bool started_ = false, finished_ = false;
};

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

// A variant's newest result on a processor and how many it has there.
struct Newest {
  Result result;
  long long results = 0;
  rvreport::Report report;  // read once, named as a comparison names it (ResultLabel)
};
// Every variant with a median on the processor of identity `processorKey`, read in one pass.
[[nodiscard]] std::map<Variant, Newest> NewestByVariant(Store& store, const std::string& processorKey);

// A result against itself: 1, with no interval (there is nothing to measure).
[[nodiscard]] ComparisonView Itself();

// A variant's newest result on a processor, against the processor's rvtext32 as rvreport compares
// two reports: only one under the same kind of system (native, Wine, an emulator: SystemKind), of
// the same toolchain before another's, the newest of equals; none where there is no fair one.
struct RatioCell {
  Result result;
  long long results = 0;  // of that variant on the processor
  std::optional<Result> baseline;
  ComparisonView comparison;  // of `result` against `baseline`
};
using ProcessorTable = std::map<Variant, RatioCell>;
[[nodiscard]] ProcessorTable ProcessorResults(Store& store, const std::string& processorKey);

// The processor of identity `processorKey`'s newest results, each against the newest of the same
// variant on the processor of `baseline` (`baselineKey`'s NewestByVariant), where it has one.
[[nodiscard]] ProcessorTable AgainstProcessor(Store& store, const std::string& processorKey,
                                              const std::map<Variant, Newest>& baseline);

// Two processors side by side: each variant both ran, the newest result on each, and the second's
// against the first's as rvreport compares two reports.
struct ProcessorPair {
  Variant variant;
  Result first, second;
  ComparisonView comparison;  // of `second` against `first`
};
[[nodiscard]] std::vector<ProcessorPair> CompareProcessors(Store& store, const std::string& firstKey,
                                                           const std::string& secondKey);
// The processor of identity `key` among `processors`, or none.
[[nodiscard]] std::optional<ProcessorCount> ProcessorNamed(const std::vector<ProcessorCount>& processors,
                                                           const std::string& key);
[[nodiscard]] nlohmann::json ProcessorJson(const ProcessorCount& processor);
// The comparison of two processors as the API gives it: each pair's results, medians, ratio,
// interval and verdict.
[[nodiscard]] nlohmann::json ProcessorsComparedJson(const ProcessorCount& first, const ProcessorCount& second,
                                                    const std::vector<ProcessorPair>& pairs);

// "faster", "slower" (the second against the first: its ratio below or above 1 with an interval
// that leaves 1 out) or "not distinguishable".
[[nodiscard]] const char* VerdictWord(const ComparisonView& view);

// How a result is named in a comparison: "#12 rvtext32 on Pentium 90".
[[nodiscard]] std::string ResultLabel(const Result& result);

}  // namespace rvarchive
