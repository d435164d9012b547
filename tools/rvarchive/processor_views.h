// Results by processor: each program's newest result on one, its ratio to a fair baseline (an
// rvtext32 of the same processor and kind of system), and two processors side by side.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "rvreport/report.h"
#include "store.h"
#include "views.h"

namespace rvarchive {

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

}  // namespace rvarchive
