/*
 * Turns stored results into what is shown: JSON, median text, labels, list cursors, medians
 * grouped by machine, and comparisons. A single result is formatted from its Result alone, while
 * rounds and comparisons fetch the raw report from the Store and parse it again. EachResult walks
 * a whole list in chunks, and MediansOf gathers its points through it. Medians come in as
 * milliseconds and go out as seconds, except in cursors, which keep the milliseconds.
 */
#include "views.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <string_view>
#include <vector>

#include "archive.h"
#include "rvreport/compare.h"
#include "rvreport/format.h"

namespace rvarchive {
nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

// Only a missing number becomes null: a stepping of 0 stays 0.
nlohmann::json NumberOrNull(const std::optional<int>& number) {
  return number ? nlohmann::json(*number) : nlohmann::json();
}

std::string CursorText(const Result& r, Filter::Sort sort) {
  switch (sort) {
    case Filter::Sort::Program: return std::to_string(r.id) + "," + r.program;
    case Filter::Sort::Machine: return std::to_string(r.id) + "," + r.machine;
    case Filter::Sort::Median: {
      char text[32];
      // Seventeen significant digits read back as the same double, so a page can go on exactly
      // from this row; a rounded key could skip or repeat rows.
      std::snprintf(text, sizeof text, "%.17g", r.medianMilliseconds.value_or(-1.0));  // a median not known sorts as -1
      return std::to_string(r.id) + "," + text;
    }
    case Filter::Sort::Id: break;
  }
  return std::to_string(r.id);
}

// Splits at the first comma, so a key may hold commas itself: "12,a,b" gives id 12 and key "a,b".
// `sort` must be the order the text was made for, as the text is checked against it.
std::optional<Filter::Cursor> CursorOf(const std::string& text, Filter::Sort sort, bool before) {
  const std::size_t comma = text.find(',');
  const std::string id = text.substr(0, comma);
  // Eighteen digits at most stay below the largest long long, so std::stoll cannot throw; signs
  // and blanks are refused too.
  if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // The id order takes no key and the other orders need the comma, though a program or machine key
  // may be empty: "12," reads.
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

// Each key is present whether or not its value is known, so a reader finds null rather than a
// missing key.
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
  // Null as a whole unless the processor is known; when it is, each part can still be null on its
  // own.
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
  // Replaces the null set above: 1510.5 milliseconds become 1.5105.
  if (result.medianMilliseconds) json["median_round_seconds"] = *result.medianMilliseconds / 1000;
  return json;
}

nlohmann::json ResultJsonWithRounds(Store& store, const Result& result) {
  nlohmann::json json = ResultJson(result);
  const std::optional<std::string> raw = store.Raw(result.id);
  // When the store gives no raw text, an empty one is parsed instead, and `runs` is still written
  // as an array.
  const rvreport::Report report = StoredReport(raw.value_or(""), result.name);
  nlohmann::json runs = nlohmann::json::array();
  for (const rvreport::Run& run : report.runs) {
    nlohmann::json rounds = nlohmann::json::array();
    // The cast makes the division one of doubles: 1510 milliseconds give 1.51 whatever type holds
    // them.
    for (const rvreport::Round& round : run.rounds)
      rounds.push_back({{"round", round.number},
                        {"seconds", static_cast<double>(round.milliseconds) / 1000},
                        {"holds_nested_run", round.holdsNestedRun}});
    runs.push_back({{"start_line", run.startLine}, {"depth", run.depth}, {"rounds", rounds}});
  }
  json["runs"] = runs;
  return json;
}

// `filter` is a copy, so the order, limit and cursor set here do not reach the caller. `chunk`
// must be at least 1, since a full chunk is taken to have a last row.
void EachResult(Store& store, Filter filter, const std::function<void(const Result&)>& each, long long chunk) {
  filter.sort = Filter::Sort::Id;
  filter.descending = false;
  filter.limit = chunk;
  filter.cursor.reset();
  filter.offset = 0;
  for (;;) {
    const std::vector<Result> rows = store.List(filter);
    for (const Result& r : rows) each(r);
    // A short chunk is the last one. With 1000 results at 500 a chunk, a third query comes back
    // empty and ends the loop.
    if (static_cast<long long>(rows.size()) < chunk) return;
    filter.cursor = Filter::Cursor{rows.back().id, "", false};  // the next chunk: the results after the last
  }
}

// Walks both texts together, comparing digit runs as numbers and other characters as bytes. For
// "m2" and "m10" the m's match, then a run of one digit is less than a run of two.
bool NaturalLess(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t endA = i, endB = j;
      while (endA < a.size() && digit(a[endA])) ++endA;
      while (endB < b.size() && digit(b[endB])) ++endB;
      // One digit is left even in a run of zeros, so "0" and "000" count as the same number here.
      std::size_t fromA = i, fromB = j;  // leading zeros say nothing of the number
      while (fromA + 1 < endA && a[fromA] == '0') ++fromA;
      while (fromB + 1 < endB && b[fromB] == '0') ++fromB;
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text. Nothing is converted, so a long run cannot overflow.
      if (endA - fromA != endB - fromB) return endA - fromA < endB - fromB;
      if (const int order = a.compare(fromA, endA - fromA, b, fromB, endB - fromB); order != 0) return order < 0;
      i = endA;
      j = endB;
    } else {
      // Unsigned, so that bytes above 127, as in UTF-8 letters, sort after ASCII whether or not
      // char is signed.
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  // At least one text has ended here, and the one with nothing left comes first: "m1" before
  // "m1a".
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // NaturalOrder sorts a map's keys, and a tie between different texts would merge two machines
  // into one entry.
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
    // Both ends belong to the range, and they are compared in seconds, after the conversion.
    if ((query.from && seconds < *query.from) || (query.to && seconds > *query.to)) return;
    byMachine[r.machine].push_back({r.id, seconds});
  }, 2000);
  // The id settles equal medians, so the order of the points does not hang on the sort.
  for (auto& [machine, points] : byMachine)
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
      return a.seconds < b.seconds || (a.seconds == b.seconds && a.id < b.id);
    });
  return byMachine;
}

// The labels become the reports' names, which the verdict then uses.
ComparisonView Compare(Store& store, const Result& a, const Result& b) {
  return Compare(StoredReport(store.Raw(a.id).value_or(""), ResultLabel(a)),
                 StoredReport(store.Raw(b.id).value_or(""), ResultLabel(b)));
}

ComparisonView Compare(const rvreport::Report& a, const rvreport::Report& b) {
  const std::vector<rvreport::Report> reports{a, b};
  ComparisonView view;
  // `b` goes first and `a` second, here and in the ratio, so that the result speaks of `b` against
  // `a`.
  view.verdict = rvreport::Verdict(reports[1], reports[0], [](const rvreport::Report& r) { return r.name; });
  // Without a ratio or an interval the fields keep their defaults, so `distinguishable` stays
  // false.
  if (const std::optional<rvreport::Ratio> ratio = rvreport::RatioOf(reports[1], reports[0])) {
    view.ratio = ratio->value;
    if (ratio->interval) {
      view.low = ratio->interval->low;
      if (!std::isinf(ratio->interval->high)) view.high = ratio->interval->high;
      // An interval that holds 1 does not rule out that both are equally fast.
      view.distinguishable = !rvreport::HoldsOne(*ratio->interval);
    }
  }
  view.warnings = rvreport::ComparisonWarnings(rvreport::Comparison{reports, 0});
  return view;
}

}  // namespace rvarchive
