#include "compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "escape.h"
#include "format.h"

namespace rvreport {
namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();
// Stamps that must all end in 0 before a run is taken for the 16-bit window's, whose clock counts
// hundredths: one in 10^8 for a clock that counts milliseconds.
constexpr std::size_t kTensStamps = 8;
// The runs a warning names one by one; past these it counts them.
constexpr std::size_t kRunsNamed = 6;

Style StyleOf(const Report& report) {
  return report.runs.empty() ? Style::Plain : report.runs.front().style;
}

enum class Origin { Unknown, Window, Text };

// What kind of program a report looks like it is from, and what shows it.
std::pair<Origin, std::string> OriginOf(const Report& report) {
  const auto any = [&](auto test) { return std::any_of(report.runs.begin(), report.runs.end(), test); };
  if (any([](const Run& run) { return run.depth > 0; })) return {Origin::Window, "nested runs"};
  if (any([](const Run& run) { return run.fractionsInTens && run.rounds.size() + 1 >= kTensStamps; }))
    return {Origin::Window, "every stamp's milliseconds a multiple of 10, as the 16-bit window's clock gives them"};
  if (report.runs.size() > 1) return {Origin::Window, "several runs"};
  if (StyleOf(report) == Style::Padded) return {Origin::Text, "padded stamps"};
  if (report.runs.size() == 1) return {Origin::Text, "one run alone"};
  return {Origin::Unknown, {}};
}

// An interval's end with two decimals, or with as many more as it takes to show it on its own side
// of 1: an end of 1.005 shown as "1.00" would read as holding 1.
std::string Times(double value) {
  if (value == kUnbounded) return "no bound";
  std::string shown;
  for (int decimals = 2; decimals <= 6; ++decimals) {
    shown = Fixed(value, decimals);
    const double read = std::strtod(shown.c_str(), nullptr);
    if ((read < 1) == (value < 1) && (read > 1) == (value > 1)) break;
  }
  return shown;
}

// How close to symmetric an interval must be around its figure to be written "figure ± half-width":
// the shorter side at least this share of the longer. Otherwise only its ends are given.
constexpr double kSymmetricShare = 0.8;

}  // namespace

std::optional<std::string> NoRatio(const Report& report, const std::string& name) {
  const Summary summary = Summarize(report);
  if (summary.rounds == 0) return name + " has no round to count";
  if (summary.median <= 0) return name + "'s median round is " + Seconds(summary.median, StyleOf(report)) + " s";
  return std::nullopt;
}

std::optional<Ratio> RatioOf(const Report& report, const Report& baseline) {
  if (NoRatio(report, {}) || NoRatio(baseline, {})) return std::nullopt;
  const Summary top = Summarize(report), bottom = Summarize(baseline);
  Ratio ratio{top.median / bottom.median, std::nullopt};
  if (top.medianInterval && bottom.medianInterval) {
    const Interval a = *top.medianInterval, b = *bottom.medianInterval;
    ratio.interval = Interval{a.low / b.high, b.low > 0 ? a.high / b.low : kUnbounded};
  }
  return ratio;
}

bool HoldsOne(const Interval& interval) {
  return interval.low <= 1 && interval.high >= 1;
}

std::string Verdict(const Report& report, const Report& baseline, std::string (*name)(const Report&)) {
  const std::optional<Ratio> ratio = RatioOf(report, baseline);
  if (!ratio) {
    std::optional<std::string> why = NoRatio(report, name(report));
    if (!why) why = NoRatio(baseline, name(baseline));
    return name(report) + " cannot be compared with " + name(baseline) + ": " + *why;
  }
  // As "times as fast": the slower one's median over the faster one's.
  const bool faster = ratio->value < 1;
  const std::string first = faster ? name(report) : name(baseline), second = faster ? name(baseline) : name(report);
  const double times = faster ? 1 / ratio->value : ratio->value;
  if (!ratio->interval) {
    if (Fixed(times, 2) == "1.00") return first + " ran as fast as " + second + " (too few rounds for an interval)";
    return first + " ran " + Fixed(times, 2) + " times as fast as " + second + " (too few rounds for an interval)";
  }
  const Interval& time = *ratio->interval;
  const Interval speed = faster ? Interval{1 / time.high, time.low > 0 ? 1 / time.low : kUnbounded} : time;
  std::string figure = Fixed(times, 2);
  if (speed.high != kUnbounded) {
    const double above = speed.high - times, below = times - speed.low;
    if (std::min(above, below) >= kSymmetricShare * std::max(above, below)) figure += " ± " + Fixed(std::max(above, below), 2);
  }
  const std::string sentence = first + " ran " + (Fixed(times, 2) == "1.00" ? "" : figure + " times ") + "as fast as " +
                               second + " (95 % interval " + Times(speed.low) + " to " + Times(speed.high) + ")";
  if (HoldsOne(speed)) return name(report) + " and " + name(baseline) + " are not distinguishable: " + sentence;
  return sentence;
}

std::string RunList(const Report& report) {
  const std::vector<Run>& runs = report.runs;
  std::string list = runs.size() == 1 ? "run " : "runs ";
  const std::size_t named = std::min(runs.size(), kRunsNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) list += i + 1 == named && named == runs.size() ? " and " : ", ";
    list += std::to_string(i + 1) + " (line " + std::to_string(runs[i].startLine) + ")";
  }
  if (named < runs.size()) list += " and " + std::to_string(runs.size() - named) + " more";
  return list;
}

std::vector<std::string> ComparisonWarnings(const Comparison& comparison) {
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i < comparison.reports.size(); ++i)
    if (const std::optional<std::size_t> first = comparison.reports[i].sameFileAs)
      warnings.push_back(PrintableName(comparison.reports[i].name) + " is " +
                         PrintableName(comparison.reports[*first].name) + ", read again: reports " +
                         std::to_string(*first + 1) + " and " + std::to_string(i + 1) + " are one file");
  const Report& baseline = comparison.reports[comparison.baseline];
  const auto [baseOrigin, baseWhy] = OriginOf(baseline);
  for (std::size_t i = 0; i < comparison.reports.size(); ++i) {
    const Report& report = comparison.reports[i];
    const auto [origin, why] = OriginOf(report);
    if (i == comparison.baseline || origin == Origin::Unknown || baseOrigin == Origin::Unknown || origin == baseOrigin)
      continue;
    const bool windowFirst = origin == Origin::Window;
    const Report& window = windowFirst ? report : baseline;
    const Report& text = windowFirst ? baseline : report;
    const std::string& windowWhy = windowFirst ? why : baseWhy;
    const std::string& textWhy = windowFirst ? baseWhy : why;
    warnings.push_back("this comparison compares a window's runs with a text program's: " + PrintableName(window.name) +
                       " " + RunList(window) + (window.runs.size() == 1 ? " is" : " are") + " a window's memo (" +
                       windowWhy + "); " + PrintableName(text.name) + " " + RunList(text) + " a text program's report (" +
                       textWhy + "); a window's rounds hold its message handling too");
  }
  return warnings;
}

}  // namespace rvreport
