// Reading benchmark reports: the runs in a text, their rounds and how long each took.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  int startLine = 0;
  std::vector<Round> rounds;
  long long totalMilliseconds = 0;  // start line to end line, or to the last round line when cut
  bool complete = true;             // false: cut short after a round line (acceptCut)
};

struct Report {
  std::string name;
  std::vector<Run> runs;
  std::vector<std::string> warnings;
};

struct ParseError {
  std::string message;  // "file:line: what is wrong"
};

// Reads every run of a report text: plain or padded style, CR LF or LF line ends, a byte-order
// mark, other text around the runs, several runs and nested ones. Fails on a truncated run or a
// malformed line; warns of a stamp going backwards that is not the day turning over. With
// `acceptCut`, a text that ends inside its one open run, after a round line, gives that run's
// rounds so far, marked incomplete.
[[nodiscard]] std::optional<Report> ParseReport(std::string_view text, const std::string& name, ParseError& error,
                                                bool acceptCut = false);

struct Summary {
  long long minimum = 0;
  double median = 0;
  long long maximum = 0;
  int rounds = 0;  // the rounds counted: those holding no nested run
};

// Over the rounds of the given runs that hold no nested run. Rounds = 0 when there is none, and
// then minimum, median and maximum mean nothing.
[[nodiscard]] Summary Summarize(const std::vector<const Run*>& runs);
[[nodiscard]] Summary Summarize(const Report& report);

}  // namespace rvreport
