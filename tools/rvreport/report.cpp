#include "report.h"

#include <algorithm>
#include <charconv>

#include "escape.h"
#include "format.h"

namespace rvreport {
namespace {

constexpr long long kDay = 24LL * 60 * 60 * 1000;
constexpr std::string_view kStart = "Start ....  ";
constexpr std::string_view kEnd = "End..  ";
constexpr int kRounds = 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A step back is the day turning over only if the round it makes is no longer than this many of
// the run's median rounds, plus the nested runs it holds, plus a second of slack.
constexpr long long kPlausibleRounds = 4;
constexpr long long kPlausibleSlack = 1000;

// A stamp's fields as written, before the run's style says what the fraction counts.
struct Stamp {
  int hour = 0, minute = 0, second = 0, fraction = 0;
  std::string_view fields[4];
};

// A field of one to three decimal digits: no sign, no space.
bool ReadNumber(std::string_view digits, int& value) {
  if (digits.empty() || digits.size() > 3) return false;
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return problem == std::errc() && end == digits.data() + digits.size();
}

std::optional<Stamp> ReadStamp(std::string_view text) {
  Stamp stamp;
  std::size_t at = 0;
  const char separators[] = {':', ':', '.'};
  for (int field = 0; field < 4; ++field) {
    std::size_t end = field < 3 ? text.find(separators[field], at) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    stamp.fields[field] = text.substr(at, end - at);
    at = end + 1;
  }
  int* values[] = {&stamp.hour, &stamp.minute, &stamp.second, &stamp.fraction};
  for (int field = 0; field < 4; ++field)
    if (!ReadNumber(stamp.fields[field], *values[field])) return std::nullopt;
  if (stamp.hour > 23 || stamp.minute > 59 || stamp.second > 59) return std::nullopt;
  return stamp;
}

// The stamp in milliseconds since midnight, if it is written in the style: plain has no leading
// zeros and milliseconds, padded has two digits a field and hundredths.
std::optional<long long> StampTime(const Stamp& stamp, Style style) {
  for (const std::string_view field : stamp.fields) {
    if (style == Style::Padded && field.size() != 2) return std::nullopt;
    if (style == Style::Plain && field.size() > 1 && field[0] == '0') return std::nullopt;
  }
  const long long seconds = (stamp.hour * 60LL + stamp.minute) * 60 + stamp.second;
  return seconds * 1000 + (style == Style::Padded ? stamp.fraction * 10LL : stamp.fraction);
}

enum class Kind { Text, Start, RoundLine, End };

struct Line {
  Kind kind = Kind::Text;
  std::string_view label;
  std::string_view stamp;
};

Line Classify(std::string_view text) {
  if (text.starts_with(kStart)) return {Kind::Start, {}, text.substr(kStart.size())};
  if (text.starts_with(kEnd)) return {Kind::End, {}, text.substr(kEnd.size())};
  const std::size_t digits = text.find_first_not_of("0123456789");
  if (digits > 0 && digits != std::string_view::npos && text.substr(digits).starts_with(".  "))
    return {Kind::RoundLine, text.substr(0, digits), text.substr(digits + 3)};
  return {Kind::Text, {}, {}};
}

// A run being read: its lines' stamps as written, until its style is known from round 1.
struct OpenRun {
  Run run;
  std::optional<Stamp> startStamp;
  std::vector<Stamp> roundStamps;
  std::vector<bool> nested;
  std::vector<int> lines;
  std::vector<long long> nestedMilliseconds;  // a line's step, how much of it nested runs took
  bool sawNestedSinceLastLine = false;
  long long nestedSinceLastLine = 0;
};

double Median(std::vector<long long> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? static_cast<double>(values[middle])
                                : (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2;
}

class Parser {
 public:
  Parser(const std::string& name, ParseError& error, bool acceptCut)
      : name_(Printable(name)), error_(error), acceptCut_(acceptCut) {
    report_.name = name;
  }

  bool Line(std::string_view text, int number) {
    number_ = number;
    const rvreport::Line line = Classify(text);
    switch (line.kind) {
      case Kind::Text: return true;
      case Kind::Start: return Start(line);
      case Kind::RoundLine: return RoundLine(line);
      case Kind::End: return End(line);
    }
    return true;
  }

  std::optional<Report> Finish() {
    // A run cut short after a round line, as a benchmark stops a program: its rounds so far.
    const bool cut = acceptCut_ && open_.size() == 1 && !open_.back().roundStamps.empty();
    if (cut) {
      OpenRun run = std::move(open_.back());
      open_.pop_back();
      if (!Close(std::move(run), std::nullopt, 0)) return std::nullopt;
    }
    if (!open_.empty()) {
      Fail(open_.back().run.startLine, "the run that starts here has no end line (truncated report)");
      return std::nullopt;
    }
    std::stable_sort(report_.runs.begin(), report_.runs.end(),
                     [](const Run& a, const Run& b) { return a.startLine < b.startLine; });
    return std::move(report_);
  }

 private:
  bool Fail(int line, const std::string& message) {
    error_.message = name_ + ":" + std::to_string(line) + ": " + message;
    return false;
  }

  std::optional<Stamp> StampOf(const rvreport::Line& line) {
    std::optional<Stamp> stamp = ReadStamp(line.stamp);
    if (!stamp) Fail(number_, "malformed time stamp " + Quoted(line.stamp));
    return stamp;
  }

  bool Start(const rvreport::Line& line) {
    const std::optional<Stamp> stamp = StampOf(line);
    if (!stamp) return false;
    if (!open_.empty()) open_.back().sawNestedSinceLastLine = true;
    OpenRun run;
    run.run.startLine = number_;
    run.run.depth = static_cast<int>(open_.size());
    run.startStamp = stamp;
    open_.push_back(std::move(run));
    return true;
  }

  bool RoundLine(const rvreport::Line& line) {
    if (open_.empty()) return true;  // a numbered line outside any run is other text
    OpenRun& run = open_.back();
    const std::optional<Stamp> stamp = StampOf(line);
    if (!stamp) return false;
    const int expected = static_cast<int>(run.roundStamps.size()) + 1;
    int label = 0;
    if (!ReadNumber(line.label, label) || label != expected)
      return Fail(number_,
                  "round label " + Quoted(line.label) + " where round " + std::to_string(expected) + " was due");
    if (expected == 1) run.run.style = line.label.size() == 2 ? Style::Padded : Style::Plain;
    const bool padded = run.run.style == Style::Padded;
    if ((padded && line.label.size() != 2) || (!padded && line.label[0] == '0'))
      return Fail(number_, "round label " + Quoted(line.label) + " is not in the style of round 1");
    if (expected > kRounds) return Fail(number_, "a 21st round: a run has 20");
    run.roundStamps.push_back(*stamp);
    run.nested.push_back(run.sawNestedSinceLastLine);
    run.nestedMilliseconds.push_back(run.nestedSinceLastLine);
    run.lines.push_back(number_);
    run.sawNestedSinceLastLine = false;
    run.nestedSinceLastLine = 0;
    return true;
  }

  bool End(const rvreport::Line& line) {
    if (open_.empty()) return Fail(number_, "an end line with no run started");
    const std::optional<Stamp> endStamp = StampOf(line);
    if (!endStamp) return false;
    OpenRun run = std::move(open_.back());
    open_.pop_back();
    if (run.roundStamps.size() != kRounds)
      return Fail(number_, "the run ends after " + std::to_string(run.roundStamps.size()) + " rounds (truncated run)");
    return Close(std::move(run), endStamp, number_);
  }

  // The run's rounds from its stamps, and with its end line (at `endLine`) the whole run.
  bool Close(OpenRun run, const std::optional<Stamp>& endStamp, int endLine) {
    const Style style = run.run.style;
    std::vector<long long> times;
    std::vector<int> lines{run.run.startLine};
    auto add = [&](const Stamp& stamp, int lineNumber) {
      const std::optional<long long> time = StampTime(stamp, style);
      if (!time) {
        Fail(lineNumber,
             std::string("time stamp not in the run's ") + (style == Style::Padded ? "padded" : "plain") + " style");
        return false;
      }
      times.push_back(*time);
      return true;
    };
    if (!add(*run.startStamp, run.run.startLine)) return false;
    for (std::size_t i = 0; i < run.roundStamps.size(); ++i) {
      if (!add(run.roundStamps[i], run.lines[i])) return false;
      lines.push_back(run.lines[i]);
    }
    if (endStamp) {
      if (!add(*endStamp, endLine)) return false;
      lines.push_back(endLine);
      run.nestedMilliseconds.push_back(run.nestedSinceLastLine);  // the end line's step
    } else {
      run.run.complete = false;
    }
    std::vector<long long> steps;
    for (std::size_t i = 1; i < times.size(); ++i) steps.push_back(times[i] - times[i - 1]);
    for (std::size_t i = 1; i < times.size(); ++i) {
      long long& step = steps[i - 1];
      if (step < 0 && TurnsMidnight(run, times, steps, i, lines[i])) step += kDay;
      if (i <= kRounds) run.run.rounds.push_back({static_cast<int>(i), step, run.nested[i - 1], lines[i]});
      run.run.totalMilliseconds += step;
    }
    if (!open_.empty()) open_.back().nestedSinceLastLine += run.run.totalMilliseconds;
    report_.runs.push_back(std::move(run.run));
    return true;
  }

  // Whether the step back to the run's stamp `i` (on `line`) is the day turning over: the stamp
  // before it late in the day, this one early, and the round it makes no longer than the run's
  // other rounds make plausible. Any other step back is left as it stands, with a warning.
  bool TurnsMidnight(const OpenRun& run, const std::vector<long long>& times, const std::vector<long long>& steps,
                     std::size_t i, int line) {
    const bool lateToEarly = times[i - 1] >= kDay / 2 && times[i] < kDay / 2;
    if (!lateToEarly) {
      report_.warnings.push_back(name_ + ":" + std::to_string(line) + ": the time stamp goes backwards");
      return false;
    }
    std::vector<long long> others;  // the other rounds' own time, without the nested runs they hold
    for (std::size_t j = 1; j <= std::min(steps.size(), static_cast<std::size_t>(kRounds)); ++j)
      if (j != i && steps[j - 1] >= 0) others.push_back(std::max(0LL, steps[j - 1] - run.nestedMilliseconds[j - 1]));
    const double median = Median(others);
    const long long wrapped = steps[i - 1] + kDay;
    if (static_cast<double>(wrapped) <=
        kPlausibleRounds * median + static_cast<double>(run.nestedMilliseconds[i - 1]) + kPlausibleSlack)
      return true;
    const Style style = run.run.style;
    const std::string what = i <= static_cast<std::size_t>(kRounds)
                                 ? "round " + std::to_string(i) + " would last "
                                 : std::string("the end line would come, after round 20, ");
    report_.warnings.push_back(name_ + ":" + std::to_string(line) + ": the time stamp goes backwards; over midnight, " +
                               what + Seconds(static_cast<double>(wrapped), style) + " s beside a median of " +
                               Seconds(median, style) + " s");
    return false;
  }

  std::string name_;
  ParseError& error_;
  Report report_;
  std::vector<OpenRun> open_;
  int number_ = 0;
  bool acceptCut_ = false;
};

}  // namespace

std::optional<Report> ParseReport(std::string_view text, const std::string& name, ParseError& error,
                                  bool acceptCut) {
  Parser parser(name, error, acceptCut);
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!parser.Line(line, ++number)) return std::nullopt;
  }
  return parser.Finish();
}

Summary Summarize(const std::vector<const Run*>& runs) {
  std::vector<long long> durations;
  for (const Run* run : runs)
    for (const Round& round : run->rounds)
      if (!round.holdsNestedRun) durations.push_back(round.milliseconds);
  Summary summary;
  summary.rounds = static_cast<int>(durations.size());
  if (durations.empty()) return summary;
  summary.minimum = *std::min_element(durations.begin(), durations.end());
  summary.maximum = *std::max_element(durations.begin(), durations.end());
  summary.median = Median(durations);
  return summary;
}

Summary Summarize(const Report& report) {
  std::vector<const Run*> runs;
  for (const Run& run : report.runs) runs.push_back(&run);
  return Summarize(runs);
}

}  // namespace rvreport
