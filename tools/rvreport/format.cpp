/*
 * Turns a Comparison into one string of plain text, JSON, CSV, Markdown or an SVG chart. The
 * formatters walk reports, then runs, then rounds, and call Summarize anew wherever they need
 * figures, so nothing is cached and calls may come in any order. Ratios, verdicts and comparison
 * warnings come from compare.h; the helpers here only render them, with "-", null or an empty
 * field for a figure that is not known. Names are escaped for the form they go into. JSON and
 * Markdown read the baseline report at once, so for them the comparison must hold at least one
 * report and a valid baseline index.
 */
#include "format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "escape.h"

namespace rvreport {

// The buffer holds 63 characters and snprintf cuts what is longer. An infinity would print as
// "inf", so callers that may have one test for it first. The decimal point is the C locale's: a
// setlocale call that makes it a comma would break the JSON numbers and add fields to the CSV
// rows.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

namespace {

// Figures over a whole report take the style of its first run, even if later runs differ; a report
// without runs counts as plain.
Style StyleOf(const Report& report) {
  return report.runs.empty() ? Style::Plain : report.runs.front().style;
}

// Gives no unit, so callers add " s" or name it in a column heading. Without a counted round the
// summary's median means nothing, hence "-".
std::string MedianOf(const Report& report) {
  const Summary summary = Summarize(report);
  return summary.rounds == 0 ? "-" : Seconds(summary.median, StyleOf(report));
}

// Keeps only the figure of RatioOf and drops its interval; empty when either side has no counted
// round or a median of 0 or less.
std::optional<double> RatioValue(const Report& report, const Report& baseline) {
  const std::optional<Ratio> ratio = RatioOf(report, baseline);
  return ratio ? std::optional<double>(ratio->value) : std::nullopt;
}

std::string RatioText(const Report& report, const Report& baseline, int decimals) {
  const std::optional<double> ratio = RatioValue(report, baseline);
  return ratio ? Fixed(*ratio, decimals) : "-";
}

// "-" stands both for no ratio at all and for a ratio without an interval, which happens when
// either report's median has none. The high end is infinite when the baseline's interval reaches
// 0.
std::string RatioIntervalText(const Report& report, const Report& baseline) {
  const std::optional<Ratio> ratio = RatioOf(report, baseline);
  if (!ratio || !ratio->interval) return "-";
  const Interval& interval = *ratio->interval;
  return Fixed(interval.low, 3) + " to " +
         (std::isinf(interval.high) ? std::string("no bound") : Fixed(interval.high, 3));
}

// JSON has no way to write infinity or NaN, so both become null. With `known` false the value is
// ignored, which lets callers pass a figure from an empty summary.
std::string JsonNumber(bool known, double value, int decimals) {
  return known && std::isfinite(value) ? Fixed(value, decimals) : "null";
}

// [low, high] in JSON, with null for an end (or the whole) that is not known.
std::string JsonInterval(const std::optional<Interval>& interval, double scale, int decimals) {
  // An unknown interval is null as a whole, while an infinite end is null by itself: 0.9 to
  // infinity gives [0.9000, null].
  if (!interval) return "null";
  // An infinite end stays infinite after scaling, so JsonNumber still sees it. A scale of 0.001
  // turns milliseconds into seconds.
  return "[" + JsonNumber(true, interval->low * scale, decimals) + ", " +
         JsonNumber(true, interval->high * scale, decimals) + "]";
}

// Verdict takes a pointer to a function of this shape, so TextName and MarkdownName must keep the
// same signature.
std::string TextName(const Report& report) {
  return PrintableName(report.name);
}

// Markdown's own characters escaped, after the bytes a table cannot hold.
std::string MarkdownName(const Report& report) {
  std::string escaped;
  for (const char c : PrintableName(report.name)) {
    if (std::string_view("\\`*_[]<>|&~").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Any text as a JSON string: bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& raw) {
  // Works on the raw name, not on its printable form, so a parser gets back the name itself apart
  // from bytes that were not UTF-8.
  std::string quoted = "\"";
  for (const char c : ValidUtf8(raw)) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". Other control bytes pass unchanged.
std::string CsvField(const std::string& raw) {
  const std::string text = ValidUtf8(raw);
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Where each tail of `path` begins, the shortest first: "a/b\\c.txt" gives 4 (c.txt), 2, 0. Both
// separators count, as a report may be named with Windows' too.
std::vector<std::size_t> TailStarts(const std::string& path) {
  // The 0 for the whole path is always there, so the list is never empty and the reversal puts the
  // whole path last. LegendLabels relies on both.
  std::vector<std::size_t> starts{0};
  // The bound leaves out a separator at the very end, which would start an empty tail: "a/b/"
  // gives 2 and 0.
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    if (path[i] == '/' || path[i] == '\\') starts.push_back(i + 1);
  std::reverse(starts.begin(), starts.end());
  return starts;
}

// Each report's name in the chart's legend: the shortest tail of its path that no other report's
// label shares, grown a folder at a time for all the reports that share one; a name given twice
// gets its place among the reports, "r.txt #2".
std::vector<std::string> LegendLabels(const std::vector<Report>& reports) {
  const std::size_t count = reports.size();
  std::vector<std::vector<std::size_t>> starts;
  for (const Report& report : reports) starts.push_back(TailStarts(report.name));
  std::vector<std::size_t> depth(count, 0);  // the tail used: starts[i][depth[i]]
  auto labels = [&] {
    std::vector<std::string> tails;
    for (std::size_t i = 0; i < count; ++i) tails.push_back(reports[i].name.substr(starts[i][depth[i]]));
    return tails;
  };
  // Repeats until a pass lengthens no label. Depths only grow and stop at the whole path, so it
  // ends. "x/a/r.txt" and "y/a/r.txt" both start as "r.txt", both become "a/r.txt" and part at
  // their full paths. Reports with the same full name are not compared, since no folder could tell
  // them apart.
  for (bool grown = true; grown;) {
    grown = false;
    // A pass compares labels as they stood when it began, so all reports that share one move
    // together, whatever their order.
    const std::vector<std::string> tails = labels();
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t j = 0; j < count; ++j)
        if (j != i && tails[i] == tails[j] && reports[i].name != reports[j].name && depth[i] + 1 < starts[i].size()) {
          ++depth[i];
          grown = true;
          // One step a pass is enough; without the break, a label shared by three reports would
          // grow twice on the same finding.
          break;
        }
  }
  std::vector<std::string> tails = labels(), shown;
  for (std::size_t i = 0; i < count; ++i) {
    shown.push_back(PrintableName(tails[i]));
    // Counts the raw tails rather than the escaped ones. The number is the place among all
    // reports, from 1, so a file given first and third shows as #1 and #3.
    if (std::count(tails.begin(), tails.end(), tails[i]) > 1) shown.back() += " #" + std::to_string(i + 1);
  }
  return shown;
}

// How wide a line of 12 px sans-serif text is at most: ASCII glyphs are narrower than 7.5 px,
// others (accents, CJK) narrower than 12 px.
double TextWidth(const std::string& text) {
  // Continuation bytes, 0x80 to 0xBF, add nothing, so a character counts once however many bytes
  // it takes: "aé" is 7.5 + 12 = 19.5.
  double width = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) width += 7.5;
    else if (byte >= 0xC0) width += 12;  // the first byte of a sequence: one character
  }
  return width;
}

// "nested in run 1, cut after round 8", or nothing for a whole run of its own.
std::string RunNote(const Run& run) {
  // The parent is an index from 0, while runs are shown from 1, as in RunTitle.
  std::string note;
  if (run.parent) note = "nested in run " + std::to_string(*run.parent + 1);
  if (!run.complete) note += (note.empty() ? "cut" : ", cut") + (" after round " + std::to_string(run.rounds.size()));
  return note;
}

std::string RunTitle(const Run& run, std::size_t index) {
  const std::string note = RunNote(run);
  return "run " + std::to_string(index + 1) + " (line " + std::to_string(run.startLine) + ", " +
         (run.style == Style::Padded ? "padded" : "plain") + (note.empty() ? "" : ", " + note) + ")";
}

// The outlier list holds round numbers, not positions in run.rounds, so the match is on
// round.number.
bool IsOutlier(const Run& run, const Round& round) {
  return std::find(run.outlierRounds.begin(), run.outlierRounds.end(), round.number) != run.outlierRounds.end();
}

// "rounds shift at round 16, round 11 far out", or nothing for rounds alike.
std::string SteadinessNote(const Run& run) {
  // A shiftAtRound of 0 means that no shift was found.
  std::string note;
  if (run.shiftAtRound) note = "rounds shift at round " + std::to_string(run.shiftAtRound);
  if (!run.outlierRounds.empty()) {
    note += std::string(note.empty() ? "" : ", ") + (run.outlierRounds.size() == 1 ? "round " : "rounds ");
    for (std::size_t i = 0; i < run.outlierRounds.size(); ++i)
      note += (i ? ", " : "") + std::to_string(run.outlierRounds[i]);
    note += " far out";
  }
  return note;
}

// "cut at line 10: ...", for a report read with --partial.
std::string CutNote(const Report& report) {
  // A cutLine of 0 stands for a report that was not cut, so callers test it before asking for this
  // note.
  return "cut at line " + std::to_string(report.cutLine) + ": only what comes before it counts";
}

// "min 1.486 s, Q1 1.496 s, median 1.520 s, Q3 1.581 s, max 1.737 s (IQR 0.085 s)".
std::string SpreadText(const Summary& summary, Style style) {
  // Needs a summary with at least one counted round; callers check that first. The IQR is taken
  // from the unrounded quartiles, so it can differ from what the shown ones give: padded, 1494 ms
  // and 1576 ms show as 1.49 and 1.58, but their IQR of 82 ms shows as 0.08.
  auto seconds = [&](double milliseconds) { return Seconds(milliseconds, style) + " s"; };
  return "min " + seconds(static_cast<double>(summary.minimum)) + ", Q1 " + seconds(summary.firstQuartile) +
         ", median " + seconds(summary.median) + ", Q3 " + seconds(summary.thirdQuartile) + ", max " +
         seconds(static_cast<double>(summary.maximum)) + " (IQR " +
         seconds(summary.thirdQuartile - summary.firstQuartile) + ")";
}

}  // namespace

// The style only sets the decimals: 1520 ms is "1.52" padded and "1.520" plain. It stands outside
// the unnamed namespace because compare.cpp calls it too.
std::string Seconds(double milliseconds, Style style) {
  return style == Style::Padded ? Fixed(milliseconds / 1000, 2) : Fixed(milliseconds / 1000, 3);
}

namespace {

// Writes one line a report when summaryOnly, otherwise each run with its rounds; both forms end
// with the same table and verdicts when there is more than one report.
std::string Text(const Comparison& comparison, bool summaryOnly) {
  std::string out;
  for (const Report& report : comparison.reports) {
    if (summaryOnly) {
      // Pools the counted rounds of the whole report, whereas the long form below summarizes one
      // run at a time.
      const Summary summary = Summarize(report);
      out += TextName(report) + ": " + std::to_string(report.runs.size()) +
             (report.runs.size() == 1 ? " run, " : " runs, ") +
             (summary.rounds == 0 ? "no median: every round holds a nested run"
                                  : std::to_string(summary.rounds) + " rounds: " + SpreadText(summary, StyleOf(report))) +
             (report.cutLine ? "; " + CutNote(report) : std::string()) + "\n";
      continue;
    }
    out += TextName(report) + ": " + std::to_string(report.runs.size()) + (report.runs.size() == 1 ? " run" : " runs") +
           (report.cutLine ? ", " + CutNote(report) : std::string()) + "\n";
    for (std::size_t r = 0; r < report.runs.size(); ++r) {
      const Run& run = report.runs[r];
      out += "  " + RunTitle(run, r) + "\n";
      for (const Round& round : run.rounds) {
        // The longest note with both fields at their set widths makes a line of 68 characters,
        // which leaves room for wider figures; snprintf would cut anything past 95.
        char line[96];
        std::snprintf(line, sizeof line, "    round %2d  %10s s%s\n", round.number,
                      Seconds(static_cast<double>(round.milliseconds), run.style).c_str(),
                      round.holdsNestedRun ? "  * holds a nested run, not in the median" : "");
        out += line;
      }
      // The braces make a list of one run pointer, so the figures cover this run alone.
      const Summary summary = Summarize({&run});
      // The whole time is the run's own total, not taken from the summary, so it can be shown even
      // when no round counts.
      const std::string whole = "whole run " + Seconds(static_cast<double>(run.totalMilliseconds), run.style) + " s\n";
      if (summary.rounds == 0)
        out += "    no median: every round holds a nested run; " + whole;
      else
        out += "    " + SpreadText(summary, run.style) + "; " + whole;
    }
  }
  if (comparison.reports.size() > 1) {
    const Report& baseline = comparison.reports[comparison.baseline];
    // Each column as wide as its widest cell, so that a ratio of 100 or more, or a median of
    // hours, moves the columns after it instead of pushing one row out of line.
    struct Row {
      std::string name, median, ratio, interval;
    };
    std::vector<Row> rows;
    // The starting widths hold the headings, the longest being "median round" with 12 characters.
    // Together with the maxima below they keep each width at least as large as any text put in its
    // column.
    std::size_t nameWidth = 6, medianWidth = 12, ratioWidth = 6;
    // The baseline gets a row too. Its ratio to itself is 1.000, but its interval does not shrink
    // to a point: a median between 1.9 and 2.1 s gives 0.905 to 1.105.
    for (const Report& report : comparison.reports) {
      rows.push_back({TextName(report), MedianOf(report) + " s", RatioText(report, baseline, 3),
                      RatioIntervalText(report, baseline)});
      nameWidth = std::max(nameWidth, rows.back().name.size());
      medianWidth = std::max(medianWidth, rows.back().median.size());
      ratioWidth = std::max(ratioWidth, rows.back().ratio.size());
    }
    // The size must not be below the text's length: the subtraction is unsigned and would wrap to
    // a huge count of spaces.
    auto left = [](const std::string& text, std::size_t size) { return text + std::string(size - text.size(), ' '); };
    auto right = [](const std::string& text, std::size_t size) { return std::string(size - text.size(), ' ') + text; };
    out += "\n" + left("report", nameWidth) + "  " + right("median round", medianWidth) + "  " +
           right("ratio", ratioWidth) + "  95 % interval\n";
    for (const Row& row : rows)
      out += left(row.name, nameWidth) + "  " + right(row.median, medianWidth) + "  " + right(row.ratio, ratioWidth) +
             "  " + row.interval + "\n";
    out += "\n";
    // Verdicts follow the order of the reports and skip the baseline, which would only be compared
    // with itself.
    for (std::size_t i = 0; i < comparison.reports.size(); ++i)
      if (i != comparison.baseline) out += Verdict(comparison.reports[i], baseline, TextName) + "\n";
  }
  return out;
}

}  // namespace

std::string FormatText(const Comparison& comparison) {
  return Text(comparison, false);
}

std::string FormatTextSummary(const Comparison& comparison) {
  return Text(comparison, true);
}

std::string FormatJson(const Comparison& comparison) {
  const Report& baseline = comparison.reports[comparison.baseline];
  // The JSON is joined by hand: in each list the comma goes before an element and is left out for
  // the first, because JSON allows none after the last.
  std::string out = "{\n  \"baseline\": " + JsonString(baseline.name) + ",\n  \"reports\": [";
  for (std::size_t i = 0; i < comparison.reports.size(); ++i) {
    const Report& report = comparison.reports[i];
    const Summary summary = Summarize(report);
    const bool counted = summary.rounds > 0;
    const std::optional<Ratio> ratio = RatioOf(report, baseline);
    // Kept apart from the ratio because a ratio can exist without an interval.
    // "distinguishable_from_baseline" is then null, which says that it is not known, while false
    // says that the interval holds 1.
    const std::optional<Interval> ratioInterval = ratio ? ratio->interval : std::nullopt;
    // Single rounds are whole milliseconds and get three decimals; medians and quartiles can fall
    // between two and get four, so 1520.5 ms is 1.5205.
    out += std::string(i ? "," : "") + "\n    {\"name\": " + JsonString(report.name) +
           ", \"median_round_seconds\": " + JsonNumber(counted, summary.median / 1000, 4) +
           ", \"ratio_to_baseline\": " + JsonNumber(ratio.has_value(), ratio ? ratio->value : 0, 4) +
           ", \"counted_rounds\": " + std::to_string(summary.rounds) +
           ", \"min_round_seconds\": " + JsonNumber(counted, static_cast<double>(summary.minimum) / 1000, 3) +
           ", \"max_round_seconds\": " + JsonNumber(counted, static_cast<double>(summary.maximum) / 1000, 3) +
           ", \"q1_round_seconds\": " + JsonNumber(counted, summary.firstQuartile / 1000, 4) +
           ", \"q3_round_seconds\": " + JsonNumber(counted, summary.thirdQuartile / 1000, 4) +
           ", \"median_interval_seconds\": " + JsonInterval(summary.medianInterval, 0.001, 4) +
           ", \"ratio_interval_to_baseline\": " + JsonInterval(ratioInterval, 1, 4) +
           ", \"distinguishable_from_baseline\": " +
           (ratioInterval ? (HoldsOne(*ratioInterval) ? "false" : "true") : "null") +
           ", \"cut_line\": " + (report.cutLine ? std::to_string(report.cutLine) : "null") + ", \"warnings\": [";
    for (std::size_t w = 0; w < report.warnings.size(); ++w) out += (w ? ", " : "") + JsonString(report.warnings[w]);
    out += "], \"runs\": [";
    for (std::size_t r = 0; r < report.runs.size(); ++r) {
      const Run& run = report.runs[r];
      const Summary s = Summarize({&run});
      // Run numbers count from 1 as in the text output, so "nested_in_run" adds 1 to the parent's
      // index. A cut line or shift of 0 becomes null rather than a misleading number.
      out += std::string(r ? "," : "") + "\n      {\"start_line\": " + std::to_string(run.startLine) +
             ", \"style\": \"" + (run.style == Style::Padded ? "padded" : "plain") +
             "\", \"depth\": " + std::to_string(run.depth) +
             ", \"whole_run_seconds\": " + Fixed(static_cast<double>(run.totalMilliseconds) / 1000, 3) +
             ", \"min_seconds\": " + JsonNumber(s.rounds > 0, static_cast<double>(s.minimum) / 1000, 3) +
             ", \"median_seconds\": " + JsonNumber(s.rounds > 0, s.median / 1000, 4) +
             ", \"max_seconds\": " + JsonNumber(s.rounds > 0, static_cast<double>(s.maximum) / 1000, 3) +
             ", \"counted_rounds\": " + std::to_string(s.rounds) +
             ", \"complete\": " + (run.complete ? "true" : "false") +
             ", \"q1_seconds\": " + JsonNumber(s.rounds > 0, s.firstQuartile / 1000, 4) +
             ", \"q3_seconds\": " + JsonNumber(s.rounds > 0, s.thirdQuartile / 1000, 4) +
             ", \"nested_in_run\": " + (run.parent ? std::to_string(*run.parent + 1) : "null") +
             ", \"shift_at_round\": " + (run.shiftAtRound ? std::to_string(run.shiftAtRound) : "null") +
             ", \"outlier_rounds\": [";
      for (std::size_t k = 0; k < run.outlierRounds.size(); ++k)
        out += (k ? ", " : "") + std::to_string(run.outlierRounds[k]);
      out += "], \"rounds\": [";
      for (std::size_t k = 0; k < run.rounds.size(); ++k) {
        const Round& round = run.rounds[k];
        out += std::string(k ? ", " : "") + "{\"round\": " + std::to_string(round.number) +
               ", \"seconds\": " + Fixed(static_cast<double>(round.milliseconds) / 1000, 3) +
               ", \"holds_nested_run\": " + (round.holdsNestedRun ? "true" : "false") +
               ", \"line\": " + std::to_string(round.line) +
               ", \"outlier\": " + (IsOutlier(run, round) ? "true" : "false") + "}";
      }
      out += "]}";
    }
    out += "]}";
  }
  out += "\n  ],\n  \"comparison_warnings\": [";
  // These concern the reports as a set, such as one file read twice; the warnings of a single
  // report stand in its own object above.
  const std::vector<std::string> warnings = ComparisonWarnings(comparison);
  for (std::size_t w = 0; w < warnings.size(); ++w) out += (w ? ", " : "") + JsonString(warnings[w]);
  return out + "]\n}\n";
}

std::string FormatCsv(const Comparison& comparison) {
  // A round a row; its run's spread repeated on each of its rows, so that every row stands alone.
  std::string out =
      "report,run,start_line,round,seconds,holds_nested_run,run_min_seconds,run_q1_seconds,run_median_seconds,"
      "run_q3_seconds,run_max_seconds,run_complete,nested_in_run,report_cut_line,outlier,run_shift_at_round\n";
  // Rows come from rounds, so a run without rounds, or a report without runs, leaves no trace in
  // the CSV.
  for (const Report& report : comparison.reports)
    for (std::size_t r = 0; r < report.runs.size(); ++r) {
      const Run& run = report.runs[r];
      const Summary s = Summarize({&run});
      const bool counted = s.rounds > 0;
      // Without a counted round the field stays empty but its comma remains, so the later columns
      // keep their places.
      auto seconds = [&](double milliseconds) { return counted ? Fixed(milliseconds / 1000, 4) : std::string(); };
      // Holds the eight fields from run_min_seconds to report_cut_line in the heading's order; a
      // new column must be added to both at the same place.
      const std::string spread = seconds(static_cast<double>(s.minimum)) + "," + seconds(s.firstQuartile) + "," +
                                 seconds(s.median) + "," + seconds(s.thirdQuartile) + "," +
                                 seconds(static_cast<double>(s.maximum)) + "," + (run.complete ? "yes" : "no") + "," +
                                 (run.parent ? std::to_string(*run.parent + 1) : "") + "," +
                                 (report.cutLine ? std::to_string(report.cutLine) : "");
      // Only the report's name can hold a comma or a quote, so it alone goes through CsvField; the
      // other fields are numbers, yes, no or empty.
      for (const Round& round : run.rounds)
        out += CsvField(report.name) + "," + std::to_string(r + 1) + "," + std::to_string(run.startLine) + "," +
               std::to_string(round.number) + "," + Fixed(static_cast<double>(round.milliseconds) / 1000, 3) + "," +
               (round.holdsNestedRun ? "yes" : "no") + "," + spread + "," + (IsOutlier(run, round) ? "yes" : "no") +
               "," + (run.shiftAtRound ? std::to_string(run.shiftAtRound) : "") + "\n";
    }
  return out;
}

namespace {

std::string Markdown(const Comparison& comparison, bool summaryOnly) {
  const Report& baseline = comparison.reports[comparison.baseline];
  // The row of dashes must have as many cells as the heading, or Markdown shows no table; the
  // colons align the figures to the right.
  std::string out = "| report | runs | min round (s) | median round (s) | max round (s) | ratio to " +
                    MarkdownName(baseline) + " |\n|---|---:|---:|---:|---:|---:|\n";
  for (const Report& report : comparison.reports) {
    const Summary s = Summarize(report);
    const Style style = StyleOf(report);
    out += "| " + MarkdownName(report) + " | " + std::to_string(report.runs.size()) + " | " +
           (s.rounds ? Seconds(static_cast<double>(s.minimum), style) : "-") + " | " + MedianOf(report) + " | " +
           (s.rounds ? Seconds(static_cast<double>(s.maximum), style) : "-") + " | " + RatioText(report, baseline, 3) +
           " |\n";
  }
  if (comparison.reports.size() > 1) {
    out += "\n";
    // Markdown joins lines that follow each other into one paragraph, so each verdict ends with a
    // full stop to stay a sentence of its own.
    for (std::size_t i = 0; i < comparison.reports.size(); ++i)
      if (i != comparison.baseline) out += Verdict(comparison.reports[i], baseline, MarkdownName) + ".\n";
  }
  // The short form returns here, so it writes its cut notes itself; the long form puts the same
  // notes after its second table.
  if (summaryOnly) {
    for (const Report& report : comparison.reports)
      if (report.cutLine) out += "\n" + MarkdownName(report) + " was " + CutNote(report) + ".\n";
    return out;
  }
  // The leading line break leaves an empty line, which separates this table from the one above or
  // from the verdicts.
  out +=
      "\n| report | run | line | style | rounds counted | min (s) | Q1 (s) | median (s) | Q3 (s) | max (s) "
      "| IQR (s) | whole run (s) | note |\n|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
  for (const Report& report : comparison.reports)
    for (std::size_t r = 0; r < report.runs.size(); ++r) {
      const Run& run = report.runs[r];
      const Summary s = Summarize({&run});
      // Uses the run's own style, while the first table uses that of the report's first run.
      auto seconds = [&](double milliseconds) { return s.rounds ? Seconds(milliseconds, run.style) : "-"; };
      // The comma between the two notes is added only when both have text, as in "nested in run 1,
      // round 11 far out".
      out += "| " + MarkdownName(report) + " | " + std::to_string(r + 1) + " | " + std::to_string(run.startLine) +
             " | " + (run.style == Style::Padded ? "padded" : "plain") + " | " + std::to_string(s.rounds) + " | " +
             seconds(static_cast<double>(s.minimum)) + " | " + seconds(s.firstQuartile) + " | " + seconds(s.median) +
             " | " + seconds(s.thirdQuartile) + " | " + seconds(static_cast<double>(s.maximum)) + " | " +
             seconds(s.thirdQuartile - s.firstQuartile) + " | " +
             Seconds(static_cast<double>(run.totalMilliseconds), run.style) + " | " + RunNote(run) +
             (!RunNote(run).empty() && !SteadinessNote(run).empty() ? ", " : "") + SteadinessNote(run) + " |\n";
    }
  for (const Report& report : comparison.reports)
    if (report.cutLine) out += "\n" + MarkdownName(report) + " was " + CutNote(report) + ".\n";
  return out;
}

}  // namespace

std::string FormatMarkdown(const Comparison& comparison) {
  return Markdown(comparison, false);
}

std::string FormatMarkdownSummary(const Comparison& comparison) {
  return Markdown(comparison, true);
}

// Measures first and draws second: the legend's text sets the width and the longest round the
// scale. SVG paints in document order, so the grid comes before the lines and the markers after
// them.
std::string FormatSvg(const Comparison& comparison) {
  // Round number across, seconds up, one line a run; a report's runs share its colour. A round
  // whose stamp goes backwards lasts less than nothing: it is drawn at 0 and marked.
  // The legend on the right is as wide as its longest line.
  constexpr int kPlotWidth = 480, kHeight = 420, kLeft = 70, kLegendText = 40, kTop = 40, kBottom = 50;
  const std::vector<std::string> labels = LegendLabels(comparison.reports);
  std::vector<std::string> legend;
  double legendWidth = 170;
  for (std::size_t i = 0; i < comparison.reports.size(); ++i) {
    const Report& report = comparison.reports[i];
    legend.push_back(labels[i] + " (" + MedianOf(report) + (report.cutLine ? " s, cut)" : " s)"));
    legendWidth = std::max(legendWidth, TextWidth(legend.back()) + 10);
  }
  // The narrowest chart has a legend of 170, so right is 210 and the width 70 + 480 + 210 = 760.
  const int right = kLegendText + static_cast<int>(std::ceil(legendWidth)), width = kLeft + kPlotWidth + right;
  const char* colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"};
  double top = 0;
  bool backwards = false;
  for (const Report& report : comparison.reports)
    for (const Run& run : report.runs)
      for (const Round& round : run.rounds) {
        top = std::max(top, static_cast<double>(round.milliseconds) / 1000);
        backwards = backwards || round.milliseconds < 0;
      }
  // With no round above 0, the logarithm below would have no finite result and py would divide by
  // 0.
  if (top <= 0) top = 1;
  // Rounds the axis up to a whole number of ticks, about five to ten of them. For 1.737 s the step
  // is 1 and the tick 0.2, so the top becomes 9 ticks, or 1.8; for 37 s the step is 10, the tick 5
  // and the top 40.
  const double step = std::pow(10, std::floor(std::log10(top)));
  const double tick = top / step > 5 ? step : top / step > 2 ? step / 2 : step / 5;
  top = std::ceil(top / tick) * tick;
  const double plotWidth = kPlotWidth, plotHeight = kHeight - kTop - kBottom;
  // Twenty rounds leave 19 gaps: round 1 falls on the left edge at 70 and round 20 on the right
  // edge at 550. The axis labels below count to the same 20.
  auto px = [&](int round) { return kLeft + plotWidth * (round - 1) / 19.0; };
  // SVG's y grows downwards, so the share is taken from 1: with a top of 1.8, 0 s lies at 370, 0.9
  // s at 205 and 1.8 s at 40. Negative times are held at the 0 line.
  auto py = [&](double seconds) { return kTop + plotHeight * (1 - std::max(0.0, seconds) / top); };
  auto x = [&](int round) { return Fixed(px(round), 1); };
  auto y = [&](double seconds) { return Fixed(py(seconds), 1); };
  auto roundY = [&](const Round& round) { return y(static_cast<double>(round.milliseconds) / 1000); };

  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n" +
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" + "<text x=\"" + std::to_string(kLeft) +
                    "\" y=\"22\" font-size=\"15\">Round durations</text>\n";
  const int tickDecimals = tick < 0.1 ? 2 : tick < 1 ? 1 : 0;
  // Repeated adding of a tick such as 0.2 gathers rounding error and may end just above the top;
  // the half tick of slack keeps the last grid line.
  for (double value = 0; value <= top + tick / 2; value += tick) {
    out += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + Fixed(kLeft + plotWidth, 1) + "\" y1=\"" + y(value) +
           "\" y2=\"" + y(value) + "\" stroke=\"#ddd\"/>\n<text x=\"" + std::to_string(kLeft - 8) + "\" y=\"" +
           Fixed(py(value) + 4, 1) + "\" text-anchor=\"end\">" + Fixed(value, tickDecimals) + "</text>\n";
  }
  for (int round = 1; round <= 20; ++round)
    out += "<text x=\"" + x(round) + "\" y=\"" + std::to_string(kHeight - kBottom + 18) + "\" text-anchor=\"middle\">" +
           std::to_string(round) + "</text>\n";
  out += "<text x=\"" + Fixed(kLeft + plotWidth / 2, 1) + "\" y=\"" + std::to_string(kHeight - 10) +
         "\" text-anchor=\"middle\">round</text>\n<text x=\"" + std::to_string(kLeft - 8) + "\" y=\"" +
         std::to_string(kTop - 8) + "\" text-anchor=\"end\">seconds</text>\n";
  out += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" + Fixed(plotWidth, 1) +
         "\" height=\"" + Fixed(plotHeight, 1) + "\" fill=\"none\" stroke=\"#888\"/>\n";
  for (std::size_t i = 0; i < comparison.reports.size(); ++i) {
    const Report& report = comparison.reports[i];
    // Past the eighth report the colours start again from the first.
    const std::string colour = colours[i % (sizeof colours / sizeof colours[0])];
    for (const Run& run : report.runs) {
      std::string points;
      for (const Round& round : run.rounds) points += x(round.number) + "," + roundY(round) + " ";
      out += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
      for (const Round& round : run.rounds) {
        // The white fill hides the line beneath, so a round left out of the median shows as a
        // hollow point.
        if (round.holdsNestedRun)
          out += "<circle cx=\"" + x(round.number) + "\" cy=\"" + roundY(round) +
                 "\" r=\"4\" fill=\"white\" stroke=\"" + colour + "\"/>\n";
        if (round.milliseconds < 0) {
          // A triangle pointing down, standing on the 0 line.
          const double cx = px(round.number), base = kTop + plotHeight;
          // The marker is 10 wide and 9 high with its tip on the 0 line. Its title, which browsers
          // show as a tooltip, gives the negative time that the clamped position hides.
          out += "<polygon points=\"" + Fixed(cx - 5, 1) + "," + Fixed(base - 9, 1) + " " + Fixed(cx + 5, 1) + "," +
                 Fixed(base - 9, 1) + " " + Fixed(cx, 1) + "," + Fixed(base, 1) + "\" fill=\"" + colour +
                 "\"><title>round " + std::to_string(round.number) + ": " +
                 Seconds(static_cast<double>(round.milliseconds), run.style) +
                 " s, the time stamp goes backwards</title></polygon>\n";
        }
      }
    }
    // Entries are 20 apart: the first at 50, the second at 70.
    const int ly = kTop + 10 + static_cast<int>(i) * 20;
    // width - right is the plot's right edge, 550, and the text starts kLegendText past it. The
    // label has been through PrintableName, which gives MarkupText the valid UTF-8 free of control
    // bytes that it needs.
    out += "<line x1=\"" + std::to_string(width - right + 15) + "\" x2=\"" + std::to_string(width - right + 35) +
           "\" y1=\"" + std::to_string(ly) + "\" y2=\"" + std::to_string(ly) + "\" stroke=\"" + colour +
           "\" stroke-width=\"2\"/>\n<text x=\"" + std::to_string(width - right + 40) + "\" y=\"" +
           std::to_string(ly + 4) + "\">" + MarkupText(legend[i]) + "</text>\n";
  }
  // The key appears only when some round is negative. Its triangle is written as a character
  // reference, which MarkupText would turn into plain text, so this string does not pass through
  // it.
  if (backwards)
    out += "<text x=\"" + std::to_string(width - right + 15) + "\" y=\"" + std::to_string(kHeight - kBottom) +
           "\" font-size=\"11\">&#9660; stamp went backwards,</text>\n<text x=\"" +
           std::to_string(width - right + 15) + "\" y=\"" + std::to_string(kHeight - kBottom + 14) +
           "\" font-size=\"11\">drawn at 0</text>\n";
  return out + "</svg>\n";
}

}  // namespace rvreport
