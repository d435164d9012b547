#include "views.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <string_view>
#include <vector>

#include "archive.h"
#include "compare.h"
#include "format.h"

namespace rvarchive {
namespace {

// A cell as spreadsheet programs read it back: quoted where it holds a separator, a quote or a line
// break; a text starting with =, +, - or @ (a formula to them), or with a tab or CR before one,
// kept as text by a leading apostrophe, and quoted.
std::string CsvField(const std::string& text) {
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = formula ? "\"'" : "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

nlohmann::json NumberOrNull(const std::optional<int>& number) {
  return number ? nlohmann::json(*number) : nlohmann::json();
}

}  // namespace

std::string CursorText(const Result& r, Filter::Sort sort) {
  switch (sort) {
    case Filter::Sort::Program: return std::to_string(r.id) + "," + r.program;
    case Filter::Sort::Machine: return std::to_string(r.id) + "," + r.machine;
    case Filter::Sort::Median: {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", r.medianMilliseconds.value_or(-1.0));  // a median not known sorts as -1
      return std::to_string(r.id) + "," + text;
    }
    case Filter::Sort::Id: break;
  }
  return std::to_string(r.id);
}

std::optional<Filter::Cursor> CursorOf(const std::string& text, Filter::Sort sort, bool before) {
  const std::size_t comma = text.find(',');
  const std::string id = text.substr(0, comma);
  if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  if ((sort == Filter::Sort::Id) != (comma == std::string::npos)) return std::nullopt;
  Filter::Cursor cursor{std::stoll(id), comma == std::string::npos ? "" : text.substr(comma + 1), before};
  if (sort == Filter::Sort::Median) {
    char* end = nullptr;
    (void)std::strtod(cursor.key.c_str(), &end);
    if (cursor.key.empty() || *end != '\0') return std::nullopt;
  }
  return cursor;
}

std::string MedianText(const Result& result) {
  return result.medianMilliseconds ? rvreport::Fixed(*result.medianMilliseconds / 1000, 3) : std::string("–");
}

std::string ResultLabel(const Result& result) {
  return "#" + std::to_string(result.id) + " " + result.program + " on " + result.machine;
}

nlohmann::json ResultJson(const Result& result) {
  nlohmann::json json = {{"id", result.id},
                         {"sha256", result.sha256},
                         {"name", result.name},
                         {"machine", result.machine},
                         {"program", result.program},
                         {"notes", result.notes},
                         {"style", result.style},
                         {"added_at", result.addedAt},
                         {"counted_rounds", result.countedRounds},
                         {"median_round_seconds", nullptr},
                         {"binary_sha256", result.binarySha256.empty() ? nlohmann::json() : nlohmann::json(result.binarySha256)},
                         {"release_version", result.releaseVersion.empty() ? nlohmann::json() : nlohmann::json(result.releaseVersion)}};
  const Processor& cpu = result.fields.processor;
  json["processor_identity"] = TextOrNull(result.processorKey);
  json["processor"] = cpu.Known() ? nlohmann::json{{"vendor", TextOrNull(cpu.vendor)},
                                                   {"family", NumberOrNull(cpu.family)},
                                                   {"model", NumberOrNull(cpu.model)},
                                                   {"stepping", NumberOrNull(cpu.stepping)},
                                                   {"microcode", TextOrNull(cpu.microcode)},
                                                   {"name", TextOrNull(cpu.name)}}
                                  : nlohmann::json();
  json["system"] = TextOrNull(result.fields.system);
  json["toolchain"] = TextOrNull(result.fields.toolchain);
  json["uploaded_by"] = TextOrNull(result.uploadedBy);
  if (result.medianMilliseconds) json["median_round_seconds"] = *result.medianMilliseconds / 1000;
  return json;
}

nlohmann::json ResultJsonWithRounds(Store& store, const Result& result) {
  nlohmann::json json = ResultJson(result);
  const std::optional<std::string> raw = store.Raw(result.id);
  const rvreport::Report report = StoredReport(raw.value_or(""), result.name);
  nlohmann::json runs = nlohmann::json::array();
  for (const rvreport::Run& run : report.runs) {
    nlohmann::json rounds = nlohmann::json::array();
    for (const rvreport::Round& round : run.rounds)
      rounds.push_back({{"round", round.number},
                        {"seconds", static_cast<double>(round.milliseconds) / 1000},
                        {"holds_nested_run", round.holdsNestedRun}});
    runs.push_back({{"start_line", run.startLine}, {"depth", run.depth}, {"rounds", rounds}});
  }
  json["runs"] = runs;
  return json;
}

void EachResult(Store& store, Filter filter, const std::function<void(const Result&)>& each, long long chunk) {
  filter.sort = Filter::Sort::Id;
  filter.descending = false;
  filter.limit = chunk;
  filter.cursor.reset();
  filter.offset = 0;
  for (;;) {
    const std::vector<Result> rows = store.List(filter);
    for (const Result& r : rows) each(r);
    if (static_cast<long long>(rows.size()) < chunk) return;
    filter.cursor = Filter::Cursor{rows.back().id, "", false};  // the next chunk: the results after the last
  }
}

std::string Export::Next(Store& store) {
  constexpr long long kChunk = 200;
  if (finished_) return "";
  std::string text;
  if (!started_)
    text = format_ == Format::Json ? "["
                                   : "id,sha256,name,machine,program,notes,style,median_round_seconds,counted_rounds,"
                                     "binary_sha256,release_version,added_at,processor_vendor,processor_family,"
                                     "processor_model,processor_stepping,processor_microcode,processor_name,system,"
                                     "toolchain,uploaded_by\r\n";
  started_ = true;
  Filter filter;
  filter.limit = kChunk;
  if (given_ > 0) filter.cursor = Filter::Cursor{lastId_, "", false};  // after the last one given
  const std::vector<Result> rows = store.List(filter);
  for (const Result& r : rows) {
    const bool first = given_++ == 0;
    lastId_ = r.id;
    if (format_ == Format::Csv) {
      const auto number = [](const std::optional<int>& n) { return n ? std::to_string(*n) : std::string(); };
      const std::string median = r.medianMilliseconds ? rvreport::Fixed(*r.medianMilliseconds / 1000, 4) : "";
      const Processor& cpu = r.fields.processor;
      text += std::to_string(r.id) + "," + r.sha256 + "," + CsvField(r.name) + "," + CsvField(r.machine) + "," +
              CsvField(r.program) + "," + CsvField(r.notes) + "," + r.style + "," + median + "," +
              std::to_string(r.countedRounds) + "," + r.binarySha256 + "," + CsvField(r.releaseVersion) + "," +
              r.addedAt + "," + CsvField(cpu.vendor) + "," + number(cpu.family) + "," + number(cpu.model) + "," +
              number(cpu.stepping) + "," + CsvField(cpu.microcode) + "," + CsvField(cpu.name) + "," +
              CsvField(r.fields.system) + "," + CsvField(r.fields.toolchain) + "," + CsvField(r.uploadedBy) + "\r\n";
      continue;
    }
    // Laid out as the whole array's dump(1) would be: each element one level in.
    text += first ? "\n " : ",\n ";
    for (const char c : ResultJsonWithRounds(store, r).dump(1, ' ', false, nlohmann::json::error_handler_t::replace)) {
      text += c;
      if (c == '\n') text += ' ';
    }
  }
  if (static_cast<long long>(rows.size()) < kChunk) {
    finished_ = true;
    if (format_ == Format::Json) text += given_ == 0 ? "]\n" : "\n]\n";
  }
  return text;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t endA = i, endB = j;
      while (endA < a.size() && digit(a[endA])) ++endA;
      while (endB < b.size() && digit(b[endB])) ++endB;
      std::size_t fromA = i, fromB = j;  // leading zeros say nothing of the number
      while (fromA + 1 < endA && a[fromA] == '0') ++fromA;
      while (fromB + 1 < endB && b[fromB] == '0') ++fromB;
      if (endA - fromA != endB - fromB) return endA - fromA < endB - fromB;
      if (const int order = a.compare(fromA, endA - fromA, b, fromB, endB - fromB); order != 0) return order < 0;
      i = endA;
      j = endB;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // "m01" and "m1": one order all the same
}

MediansByMachine MediansOf(Store& store, const DistributionQuery& query) {
  MediansByMachine byMachine;
  Filter filter;
  filter.program = query.program;
  filter.machine = query.machine;  // a part of the text: the exact text is kept below
  EachResult(store, filter, [&](const Result& r) {
    if (!r.medianMilliseconds || (!query.machine.empty() && r.machine != query.machine)) return;
    const double seconds = *r.medianMilliseconds / 1000;
    if ((query.from && seconds < *query.from) || (query.to && seconds > *query.to)) return;
    byMachine[r.machine].push_back({r.id, seconds});
  }, 2000);
  for (auto& [machine, points] : byMachine)
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
      return a.seconds < b.seconds || (a.seconds == b.seconds && a.id < b.id);
    });
  return byMachine;
}

std::string SystemKind(const std::string& system) {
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
  const Result* chosen = nullptr;
  bool sameToolchain = false;
  for (const Result& b : baselines) {  // in the order of ids: a later one of the same standing wins
    if (SystemKind(b.fields.system) != variant.system) continue;
    const bool toolchain = b.fields.toolchain == variant.toolchain;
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
    Newest& variant = newest[{each.newest.program, each.newest.fields.toolchain, SystemKind(each.newest.fields.system)}];
    const long long results = variant.results + each.results;
    rvreport::Report report = StoredReport(each.raw, ResultLabel(each.newest));
    variant = {std::move(each.newest), results, std::move(report)};
  }
  return newest;
}

ComparisonView Itself() {
  ComparisonView view;
  view.ratio = 1.0;
  view.verdict = "the baseline itself";
  view.itself = true;
  return view;
}

ProcessorTable ProcessorResults(Store& store, const std::string& processorKey) {
  const std::map<Variant, Newest> newest = NewestByVariant(store, processorKey);
  ProcessorTable table;
  std::vector<Result> baselines;
  std::map<long long, const rvreport::Report*> reports;
  for (const auto& [variant, each] : newest) {
    table[variant] = {each.result, each.results, std::nullopt, {}};
    reports[each.result.id] = &each.report;
    if (variant.program == kBaselineProgram) baselines.push_back(each.result);
  }
  std::sort(baselines.begin(), baselines.end(), [](const Result& a, const Result& b) { return a.id < b.id; });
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
  if (!view.ratio || !view.distinguishable) return "not distinguishable";
  return *view.ratio < 1 ? "faster" : "slower";
}

std::vector<ProcessorPair> CompareProcessors(Store& store, const std::string& firstKey, const std::string& secondKey) {
  const std::map<Variant, Newest> first = NewestByVariant(store, firstKey), second = NewestByVariant(store, secondKey);
  std::vector<ProcessorPair> pairs;
  for (const auto& [variant, a] : first) {
    const auto b = second.find(variant);
    if (b == second.end()) continue;
    pairs.push_back({variant, a.result, b->second.result,
                     a.result.id == b->second.result.id ? Itself() : Compare(a.report, b->second.report)});
  }
  return pairs;
}

ComparisonView Compare(Store& store, const Result& a, const Result& b) {
  return Compare(StoredReport(store.Raw(a.id).value_or(""), ResultLabel(a)),
                 StoredReport(store.Raw(b.id).value_or(""), ResultLabel(b)));
}

ComparisonView Compare(const rvreport::Report& a, const rvreport::Report& b) {
  const std::vector<rvreport::Report> reports{a, b};
  ComparisonView view;
  view.verdict = rvreport::Verdict(reports[1], reports[0], [](const rvreport::Report& r) { return r.name; });
  if (const std::optional<rvreport::Ratio> ratio = rvreport::RatioOf(reports[1], reports[0])) {
    view.ratio = ratio->value;
    if (ratio->interval) {
      view.low = ratio->interval->low;
      if (!std::isinf(ratio->interval->high)) view.high = ratio->interval->high;
      view.distinguishable = !rvreport::HoldsOne(*ratio->interval);
    }
  }
  view.warnings = rvreport::ComparisonWarnings(rvreport::Comparison{reports, 0});
  return view;
}

}  // namespace rvarchive
