// Reading benchmark reports: the runs in a text, their rounds and how long each took.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats.h"

namespace rvreport {

enum class Style { Plain, Padded };

struct Round {
  int number = 0;
  // This round's stamp minus the line before it, in milliseconds whatever the style: a padded run's
  // stamps count hundredths, so its durations are whole multiples of 10.
  long long milliseconds = 0;
  bool holdsNestedRun = false;
  int line = 0;  // where the round's line stands in its file, from 1
};

struct Run {
  Style style = Style::Plain;
  int depth = 0;  // 0 for a run of its own, 1 for a run nested inside it, ...
  // The run this one is nested in, as an index into its report's runs; none for a run of its own.
  std::optional<std::size_t> parent;
  int parentStartLine = 0;  // the start line of that run, 0 for none
  int startLine = 0;
  std::vector<Round> rounds;
  long long totalMilliseconds = 0;  // start line to end line, or to the last round line when cut
  bool complete = true;             // false: cut short after a round line (acceptCut)
  bool fractionsInTens = false;     // plain, and every stamp's fraction a multiple of 10 ms
  // Where its counted rounds shift level (LevelShift): the first round of the later part, 0 for none.
  int shiftAtRound = 0;
  // The counted rounds far out (FarOut) from the others of their part of the run (the whole run
  // where there is no shift), by number.
  std::vector<int> outlierRounds;
};

struct Report {
  std::string name;
  std::vector<Run> runs;
  std::vector<std::string> warnings;
  // The line where the report was cut (its last line, without a line end, or the line after the
  // last that was read of a run cut short), 0 for a whole report.
  int cutLine = 0;
  // The earlier report, as an index into the reports read, that is the same file as this one.
  std::optional<std::size_t> sameFileAs;
};

struct ParseError {
  std::string message;  // "file:line: what is wrong"
};

// The longest line read: a report line is at most 267 bytes, typed text in a memo seldom more.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// Runs in one report whose median rounds differ more than this many times are named in a warning.
constexpr double kPoolingFactor = 1.5;
// ... if they differ by more than this too, in milliseconds: rounds of a few milliseconds are mostly
// the clock's resolution.
constexpr double kPoolingSlackMs = 50;

// A run's rounds are looked at for a level shift and outliers from this many counted rounds on.
constexpr std::size_t kSteadinessRounds = 8;
// A shift or an outlier is further than this from the other rounds, in milliseconds: the clock's
// resolution (a padded stamp's hundredths, Windows' 15.6 ms tick) and a scheduler's slice are less.
constexpr double kSteadinessSlackMs = 50;

// Reads every run of a report text as saved (TextAsSaved, lines as Unwrapped gives them): plain
// or padded style, CR LF or LF line ends, other text around the runs, several runs and nested
// ones. A last line without its line end is cut and never read as a stamp. Fails on a truncated
// run, a malformed line, a line past kMaxLineBytes or a text holding no run, saying why; warns of a
// stamp going backwards that is not the day turning over, of runs of different stamp styles or
// median rounds (kPoolingFactor) pooled in one report, and of a run whose rounds shift level part way
// or hold outliers (Run::shiftAtRound, Run::outlierRounds), which the 95 % interval does not allow for. With `acceptCut`, a text that ends inside its
// one open run, after a round line, gives that run's rounds so far, marked incomplete, and the
// report is marked cut.
[[nodiscard]] std::optional<Report> ParseReport(std::string_view text, const std::string& name, ParseError& error,
                                                bool acceptCut = false);

struct Summary {
  long long minimum = 0;
  double firstQuartile = 0;
  double median = 0;
  double thirdQuartile = 0;
  long long maximum = 0;
  int rounds = 0;  // the rounds counted: those holding no nested run
  std::optional<Interval> medianInterval;  // MedianInterval of the counted rounds
};

// Over the rounds of the given runs that hold no nested run. Rounds = 0 when there is none, and
// then the other figures mean nothing.
[[nodiscard]] Summary Summarize(const std::vector<const Run*>& runs);
[[nodiscard]] Summary Summarize(const Report& report);

}  // namespace rvreport
