/*
 * Builds the per-processor tables and comparisons from the store. NewestByVariant comes first in
 * each of them: it reduces a processor's results to one per program, toolchain and kind of system,
 * with its parsed report. ProcessorResults then sets each against a baseline program on the same
 * processor, while AgainstProcessor and CompareProcessors match equal variants across two
 * processors. In each the baseline's report is the first argument to Compare, and a result that
 * meets itself gets Itself() instead.
 */
#include "processor_views.h"

#include <algorithm>

#include "archive.h"

namespace rvarchive {

std::string SystemKind(const std::string& system) {
  // The text is cut at its first digit, then trailing punctuation and a final " version" go:
  // "Linux version 6.8" becomes "Linux version ", "Linux version", then "Linux". Text without
  // digits is kept up to its end, and text that starts with a digit leaves nothing, so it is
  // returned whole.
  std::string kind = system.substr(0, system.find_first_of("0123456789"));
  while (!kind.empty() && std::string_view(" -_(,").find(kind.back()) != std::string_view::npos) kind.pop_back();
  if (kind.size() > 8 && kind.compare(kind.size() - 8, 8, " version") == 0) kind.resize(kind.size() - 8);
  return kind.empty() ? system : kind;
}

namespace {

// The baseline rvtext32 for a variant: of the same kind of system (a result under an emulator is
// compared only with one under that emulator), the same toolchain's before another's, the newest
// of equals; none where the processor ran no rvtext32 there.
const Result* BaselineFor(const Variant& variant, const std::vector<Result>& baselines) {
  // The pointer returned points into `baselines`, so that vector must outlive its use.
  const Result* chosen = nullptr;
  bool sameToolchain = false;
  for (const Result& b : baselines) {  // in the order of ids: a later one of the same standing wins
    if (SystemKind(b.fields.system) != variant.system) continue;
    const bool toolchain = b.fields.toolchain == variant.toolchain;
    // Once a baseline of the same toolchain is found, only another of that toolchain can replace
    // it. With ids 3 (other), 5 (same) and 9 (other), 3 is taken, 5 replaces it and 9 is passed
    // over.
    if (toolchain || !sameToolchain) {
      chosen = &b;
      sameToolchain = toolchain;
    }
  }
  return chosen;
}

}  // namespace

std::map<Variant, Newest> NewestByVariant(Store& store, const std::string& processorKey) {
  // The store groups by the system's whole text; systems of one kind are taken together here, the
  // newest result standing for them.
  std::map<Variant, Newest> newest;
  for (VariantCount& each : store.Variants(processorKey)) {  // in the order of ids
    // A new key starts with a count of 0; a known one is overwritten by the later group, which is
    // how the newest result wins.
    Newest& variant = newest[{each.newest.program, each.newest.fields.toolchain, SystemKind(each.newest.fields.system)}];
    // The old count is read before the entry is replaced: groups of 3 and 2 results of one kind
    // give 5.
    const long long results = variant.results + each.results;
    // The label needs each.newest intact, so the report is made before the next line moves the
    // result away.
    rvreport::Report report = StoredReport(each.raw, ResultLabel(each.newest));
    variant = {std::move(each.newest), results, std::move(report)};
  }
  return newest;
}

// Stands in for Compare when both sides are the same stored result. No interval is set.
ComparisonView Itself() {
  ComparisonView view;
  view.ratio = 1.0;
  view.verdict = "the baseline itself";
  view.itself = true;
  return view;
}

ProcessorTable ProcessorResults(Store& store, const std::string& processorKey) {
  // `reports` below keeps pointers into this map, so it must stay alive and unchanged until the
  // comparisons are done.
  const std::map<Variant, Newest> newest = NewestByVariant(store, processorKey);
  ProcessorTable table;
  std::vector<Result> baselines;
  std::map<long long, const rvreport::Report*> reports;
  for (const auto& [variant, each] : newest) {
    table[variant] = {each.result, each.results, std::nullopt, {}};
    reports[each.result.id] = &each.report;
    if (variant.program == kBaselineProgram) baselines.push_back(each.result);
  }
  // The map was walked in order of variant, but BaselineFor relies on ascending ids to let the
  // newest win.
  std::sort(baselines.begin(), baselines.end(), [](const Result& a, const Result& b) { return a.id < b.id; });
  // A second pass is needed because a cell's baseline may come later in the map than the cell
  // itself. Cells without one keep an empty baseline and comparison.
  for (auto& [variant, cell] : table) {
    const Result* chosen = BaselineFor(variant, baselines);
    if (!chosen) continue;
    cell.baseline = *chosen;
    cell.comparison = chosen->id == cell.result.id ? Itself() : Compare(*reports[chosen->id], *reports[cell.result.id]);
  }
  return table;
}

ProcessorTable AgainstProcessor(Store& store, const std::string& processorKey, const std::map<Variant, Newest>& baseline) {
  ProcessorTable table;
  for (const auto& [variant, newest] : NewestByVariant(store, processorKey)) {
    RatioCell& cell = table[variant] = {newest.result, newest.results, std::nullopt, {}};
    // The variant must match exactly, toolchain included; unlike BaselineFor, there is no falling
    // back to another toolchain. An unmatched cell still shows its own result.
    const auto against = baseline.find(variant);
    if (against == baseline.end()) continue;
    cell.baseline = against->second.result;
    cell.comparison = cell.baseline->id == cell.result.id ? Itself() : Compare(against->second.report, newest.report);
  }
  return table;
}

std::optional<ProcessorCount> ProcessorNamed(const std::vector<ProcessorCount>& processors, const std::string& key) {
  for (const ProcessorCount& each : processors)
    if (each.key == key) return each;
  return std::nullopt;
}

nlohmann::json ProcessorJson(const ProcessorCount& each) {
  const Processor& cpu = each.processor;
  return {{"identity", each.key},          {"label", ProcessorLabel(cpu)},       {"name", TextOrNull(cpu.name)},
          {"vendor", TextOrNull(cpu.vendor)}, {"family", NumberOrNull(cpu.family)}, {"model", NumberOrNull(cpu.model)},
          {"stepping", NumberOrNull(cpu.stepping)}, {"microcode", TextOrNull(cpu.microcode)}, {"results", each.results}};
}

nlohmann::json ProcessorsComparedJson(const ProcessorCount& first, const ProcessorCount& second,
                                      const std::vector<ProcessorPair>& pairs) {
  nlohmann::json rows = nlohmann::json::array();
  // A result without a median gives null here, not 0.
  const auto seconds = [](const Result& r) {
    return r.medianMilliseconds ? nlohmann::json(*r.medianMilliseconds / 1000) : nlohmann::json();
  };
  for (const ProcessorPair& pair : pairs) {
    const ComparisonView& view = pair.comparison;
    rows.push_back({{"program", pair.variant.program},
                    {"toolchain", TextOrNull(pair.variant.toolchain)},
                    {"system", TextOrNull(pair.variant.system)},
                    {"first", {{"id", pair.first.id}, {"median_round_seconds", seconds(pair.first)}}},
                    {"second", {{"id", pair.second.id}, {"median_round_seconds", seconds(pair.second)}}},
                    {"ratio", view.ratio ? nlohmann::json(*view.ratio) : nlohmann::json()},
                    {"interval_low", view.low ? nlohmann::json(*view.low) : nlohmann::json()},
                    {"interval_high", view.high ? nlohmann::json(*view.high) : nlohmann::json()},
                    {"verdict", VerdictWord(view)},
                    {"rvreport", view.verdict}});
  }
  return {{"first", ProcessorJson(first)}, {"second", ProcessorJson(second)}, {"programs", rows}};
}

const char* VerdictWord(const ComparisonView& view) {
  // Testing the ratio first makes the dereference below valid. A ratio of 0.8 reads "faster" only
  // if the view is also distinguishable.
  if (!view.ratio || !view.distinguishable) return "not distinguishable";
  return *view.ratio < 1 ? "faster" : "slower";
}

std::vector<ProcessorPair> CompareProcessors(Store& store, const std::string& firstKey, const std::string& secondKey) {
  const std::map<Variant, Newest> first = NewestByVariant(store, firstKey), second = NewestByVariant(store, secondKey);
  std::vector<ProcessorPair> pairs;
  // Variants that only one processor ran are left out, so the list may be empty. Pairs follow the
  // map's order, and the first processor is the baseline: a ratio below 1 makes the second one
  // faster.
  for (const auto& [variant, a] : first) {
    const auto b = second.find(variant);
    if (b == second.end()) continue;
    pairs.push_back({variant, a.result, b->second.result,
                     a.result.id == b->second.result.id ? Itself() : Compare(a.report, b->second.report)});
  }
  return pairs;
}

}  // namespace rvarchive
