#include "report.h"

#include <algorithm>
#include <charconv>

#include "escape.h"
#include "format.h"
#include "input.h"
#include "saved.h"

namespace rvreport {
namespace {

constexpr long long kDay = 24LL * 60 * 60 * 1000;
constexpr std::string_view kStart = "Start ....  ";
constexpr std::string_view kEnd = "End..  ";
constexpr int kRounds = 20;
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

// The kind of a last line cut before its line end: what it began to be.
Kind CutKind(std::string_view text) {
  const Kind kind = Classify(text).kind;
  if (kind != Kind::Text || text.empty()) return kind;
  if (kStart.starts_with(text)) return Kind::Start;
  if (kEnd.starts_with(text)) return Kind::End;
  return Kind::Text;
}

// Why a line that is not a report line cannot be read, where something in it says so.
std::optional<std::string> WhyUnreadable(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return "holds NUL bytes (UTF-16 text without a byte-order mark?)";
  if (ValidUtf8(text) != text) return "is not text: it holds bytes that are not UTF-8";
  if (text.starts_with("Start") || text.starts_with("START") || text.starts_with("start"))
    return "begins like a start line but is not \"Start ....  \" and a time stamp";
  if (text.starts_with("End") || text.starts_with("END") || text.starts_with("end"))
    return "begins like an end line but is not \"End..  \" and a time stamp";
  return std::nullopt;
}

std::string RunName(const Run& run, std::size_t index) {
  return "run " + std::to_string(index + 1) + " (line " + std::to_string(run.startLine) + ")";
}

class Parser {
 public:
  Parser(const std::string& name, ParseError& error, bool acceptCut)
      : name_(PrintableName(name)), error_(error), acceptCut_(acceptCut) {
    report_.name = name;
  }

  bool Line(std::string_view text, int number) {
    number_ = number;
    const rvreport::Line line = Classify(text);
    switch (line.kind) {
      case Kind::Text: return OtherText(text);
      case Kind::Start: return Start(line);
      case Kind::RoundLine: return RoundLine(line);
      case Kind::End: return End(line);
    }
    return true;
  }

  // The last line, cut before its line end: whatever it holds may be cut short, so no stamp is
  // taken from it. Plain text outside every run is text still.
  void CutLine(std::string_view text, int number) {
    number_ = number;
    const Kind kind = CutKind(text);
    if ((kind == Kind::Text || kind == Kind::RoundLine) && open_.empty()) {  // numbered text outside a run
      (void)OtherText(text);
      return;
    }
    cutLine_ = number;
    cutKind_ = kind;
    cutInStamp_ = Classify(text).kind == kind;
  }

  // The line `number` passes kMaxLineBytes.
  void TooLong(int number) {
    Fail(number, "a line longer than " + SizeText(kMaxLineBytes) + ", the most rvreport reads");
  }

  std::optional<Report> Finish() {
    if (cutLine_ != 0 && open_.empty() && report_.runs.empty() && (cutKind_ == Kind::Start || cutKind_ == Kind::End)) {
      // Nothing before the cut line to read, with --partial or without.
      const std::string line = cutKind_ == Kind::Start ? "a start line" : "an end line";
      Fail(cutLine_, line + (cutInStamp_ ? " cut inside its stamp" : " cut short") +
                         (cutKind_ == Kind::Start ? ", before any round: no run to read (truncated report)"
                                                  : ", with no run started before it (truncated report)"));
      return std::nullopt;
    }
    if (cutLine_ != 0 && !acceptCut_ && (cutKind_ == Kind::Start || cutKind_ == Kind::End)) {
      // --partial reads what comes before the cut when every run before it is whole, or when one
      // run is open with a round line read; the hint is offered only then.
      const bool partialReads = open_.empty() || (open_.size() == 1 && !open_.back().roundStamps.empty());
      Fail(cutLine_, std::string("the last line has no line end: cut, its stamp is not read (truncated report)") +
                         (partialReads ? "; --partial reads what comes before it" : ""));
      return std::nullopt;
    }
    // A run cut short after a round line, as a benchmark stops a program: its rounds so far.
    const bool cut = acceptCut_ && open_.size() == 1 && !open_.back().roundStamps.empty();
    if (cut) {
      OpenRun run = std::move(open_.back());
      open_.pop_back();
      if (!Close(std::move(run), std::nullopt, 0)) return std::nullopt;
      report_.cutLine = cutLine_ != 0 ? cutLine_ : number_ + 1;
    } else if (acceptCut_ && cutLine_ != 0 && open_.empty()) {
      report_.cutLine = cutLine_;  // a start or end line cut: every run before it whole
    }
    if (!open_.empty()) {
      const bool partialReads = !acceptCut_ && open_.size() == 1 && !open_.back().roundStamps.empty();
      Fail(open_.back().run.startLine, std::string("the run that starts here has no end line (truncated report)") +
                                           (partialReads ? "; --partial reads its rounds so far" : ""));
      return std::nullopt;
    }
    if (report_.runs.empty()) {
      error_.message = name_ + ": holds no run" + Unreadable(": ");
      return std::nullopt;
    }
    std::stable_sort(report_.runs.begin(), report_.runs.end(),
                     [](const Run& a, const Run& b) { return a.startLine < b.startLine; });
    for (Run& run : report_.runs) {
      if (run.parentStartLine == 0) continue;
      const auto parent = std::find_if(report_.runs.begin(), report_.runs.end(),
                                       [&](const Run& other) { return other.startLine == run.parentStartLine; });
      run.parent = static_cast<std::size_t>(parent - report_.runs.begin());
    }
    for (std::size_t i = 0; i < report_.runs.size(); ++i) WarnOfUnsteadyRounds(i);
    WarnOfPooling();
    return std::move(report_);
  }

 private:
  bool Fail(int line, const std::string& message) {
    error_.message = name_ + ":" + std::to_string(line) + ": " + message;
    return false;
  }

  bool OtherText(std::string_view text) {
    if (text.empty() || unreadable_) return true;
    if (std::optional<std::string> why = WhyUnreadable(text))
      unreadable_ = "line " + std::to_string(number_) + " " + Quoted(text) + " " + *why;
    else if (!firstText_)
      firstText_ = "line " + std::to_string(number_) + " " + Quoted(text) + " is the first line that is not blank";
    return true;
  }

  // Why no run was found so far, after `lead`: the first line that says why it is not a report
  // line, or else the first line that is not blank.
  std::string Unreadable(const std::string& lead) const {
    if (unreadable_) return lead + *unreadable_;
    if (firstText_) return lead + *firstText_ + "; a report begins with \"Start ....  \" and a time stamp";
    return lead + (number_ == 0 ? "it is empty" : "every line is blank");
  }

  // A run whose rounds are not alike: its level shifting part way (warming up, slowing down), or
  // rounds far out from the others of their part. What was seen, and what it does to the figures.
  void WarnOfUnsteadyRounds(std::size_t index) {
    Run& run = report_.runs[index];
    std::vector<const Round*> counted;
    for (const Round& round : run.rounds)
      if (!round.holdsNestedRun) counted.push_back(&round);
    // A stamp gone backwards is a warning of its own, and its rounds are not durations.
    const bool backwards = std::any_of(counted.begin(), counted.end(), [](const Round* r) { return r->milliseconds < 0; });
    if (counted.size() < kSteadinessRounds || backwards) return;
    std::vector<long long> times;
    for (const Round* round : counted) times.push_back(round->milliseconds);
    const std::string where = name_ + ": " + RunName(run, index) + ": ";
    auto seconds = [&](double milliseconds) { return Seconds(milliseconds, run.style); };
    auto range = [&](std::vector<long long> part) {
      const auto [low, high] = std::minmax_element(part.begin(), part.end());
      return seconds(static_cast<double>(*low)) + " to " + seconds(static_cast<double>(*high)) + " s";
    };
    // The parts of the run: before the shift and after it, or the whole run.
    std::vector<std::pair<std::size_t, std::size_t>> parts{{0, times.size()}};
    if (const std::optional<std::size_t> at = LevelShift(times, kSteadinessSlackMs)) {
      parts = {{0, *at}, {*at, times.size()}};
      run.shiftAtRound = counted[*at]->number;
      const std::vector<long long> before(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(*at));
      const std::vector<long long> after(times.begin() + static_cast<std::ptrdiff_t>(*at), times.end());
      // The shorter part is named by its rounds, against the other.
      const bool laterNamed = after.size() <= before.size();
      const Round& first = laterNamed ? *counted[*at] : *counted.front();
      const Round& last = laterNamed ? *counted.back() : *counted[*at - 1];
      const bool slowed = Median(after) > Median(before);
      report_.warnings.push_back(
          where + "rounds " + std::to_string(first.number) + " to " + std::to_string(last.number) + " took " +
          range(laterNamed ? after : before) + " against " + range(laterNamed ? before : after) +
          (laterNamed ? " before" : " after") + ": the run " + (slowed ? "slowed down" : "sped up") +
          " part way; the interval assumes rounds alike: it is narrower than the run's real uncertainty, and the "
          "median is of neither part");
    }
    std::vector<const Round*> outliers;
    double low = 0, high = 0;  // the fences of the part the last outlier is in
    for (const auto& [begin, end] : parts) {
      std::vector<long long> part(times.begin() + static_cast<std::ptrdiff_t>(begin),
                                  times.begin() + static_cast<std::ptrdiff_t>(end));
      std::sort(part.begin(), part.end());
      const double q1 = Quantile(part, 0.25), q3 = Quantile(part, 0.75);
      for (std::size_t i = begin; i < end; ++i)
        if (FarOut(static_cast<double>(times[i]), q1, q3, kSteadinessSlackMs)) {
          outliers.push_back(counted[i]);
          const double reach = std::max(3 * (q3 - q1), kSteadinessSlackMs);
          low = q1 - reach;
          high = q3 + reach;
        }
    }
    if (outliers.empty()) return;
    std::string numbers, durations;
    for (std::size_t i = 0; i < outliers.size(); ++i) {
      const std::string joint = i == 0 ? "" : i + 1 == outliers.size() ? " and " : ", ";
      numbers += joint + std::to_string(outliers[i]->number);
      durations += joint + seconds(static_cast<double>(outliers[i]->milliseconds));
      run.outlierRounds.push_back(outliers[i]->number);
    }
    const bool one = outliers.size() == 1;
    report_.warnings.push_back(
        where + (one ? "round " : "rounds ") + numbers + " took " + durations + " s, outside Q1 - 3 IQR to Q3 + 3 IQR (" +
        seconds(low) + " to " + seconds(high) + " s) of " + (run.shiftAtRound ? "their part of " : "") +
        "the run's rounds: " + (one ? "an outlier" : "outliers") +
        ", something else ran then; the median and its interval rest on the middle rounds and hardly move, but the "
        "maximum, the minimum and the whole run hold " + (one ? "it" : "them"));
  }

  // Runs pooled in the report's figures that may be of different programs: of both stamp styles,
  // or with median rounds far apart.
  void WarnOfPooling() {
    const std::vector<Run>& runs = report_.runs;
    auto ofStyle = [&](Style style) {
      return std::find_if(runs.begin(), runs.end(), [&](const Run& run) { return run.style == style; });
    };
    const auto padded = ofStyle(Style::Padded), plain = ofStyle(Style::Plain);
    if (padded != runs.end() && plain != runs.end()) {
      const auto first = std::min(padded, plain), second = std::max(padded, plain);
      auto named = [&](std::vector<Run>::const_iterator run) {
        return RunName(*run, static_cast<std::size_t>(run - runs.begin())) +
               (run->style == Style::Padded ? " padded" : " plain");
      };
      report_.warnings.push_back(name_ + ": runs of different stamp styles: " + named(first) + ", " + named(second) +
                                 "; the report's figures pool them");
    }
    std::optional<std::size_t> fastest, slowest;
    std::vector<double> medians(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const Summary summary = Summarize({&runs[i]});
      if (summary.rounds == 0) continue;
      medians[i] = summary.median;
      if (!fastest || medians[i] < medians[*fastest]) fastest = i;
      if (!slowest || medians[i] > medians[*slowest]) slowest = i;
    }
    if (!fastest || medians[*slowest] <= kPoolingFactor * medians[*fastest] ||
        medians[*slowest] - medians[*fastest] <= kPoolingSlackMs)
      return;
    auto named = [&](std::size_t i) { return RunName(runs[i], i) + " " + Seconds(medians[i], runs[i].style) + " s"; };
    report_.warnings.push_back(name_ + ": runs whose median rounds are more than " + Fixed(kPoolingFactor, 1) +
                               " times apart: " + named(std::min(*fastest, *slowest)) + " and " +
                               named(std::max(*fastest, *slowest)) +
                               "; the report's figures pool them (runs of different programs?)");
  }

  std::optional<Stamp> StampOf(const rvreport::Line& line) {
    std::optional<Stamp> stamp = ReadStamp(line.stamp);
    if (!stamp) Fail(number_, "malformed time stamp " + Quoted(line.stamp));
    return stamp;
  }

  bool Start(const rvreport::Line& line) {
    const std::optional<Stamp> stamp = StampOf(line);
    if (!stamp) return false;
    OpenRun run;
    if (!open_.empty()) {
      open_.back().sawNestedSinceLastLine = true;
      run.run.parentStartLine = open_.back().run.startLine;
    }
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
    if (open_.empty())
      return Fail(number_, "an end line with no run started" + (report_.runs.empty() ? Unreadable("; ") : ""));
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
    run.run.fractionsInTens = style == Style::Plain && std::all_of(times.begin(), times.end(), [](long long time) {
      return time % 10 == 0;
    });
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
  int cutLine_ = 0;
  Kind cutKind_ = Kind::Text;
  bool cutInStamp_ = false;  // the cut line holds the whole of its "Start ....  " or "End..  "
  std::optional<std::string> unreadable_, firstText_;
};

}  // namespace

std::optional<Report> ParseReport(std::string_view saved, const std::string& name, ParseError& error,
                                  bool acceptCut) {
  Parser parser(name, error, acceptCut);
  const std::string decoded = TextAsSaved(saved);
  std::string_view text = decoded;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (line.size() > kMaxLineBytes) {
      parser.TooLong(number);
      return std::nullopt;
    }
    // A CR is the end of a line too when its LF was cut off.
    const bool ended = end != std::string_view::npos || line.ends_with('\r');
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Unwrapped(line);
    if (!ended)
      parser.CutLine(line, number);
    else if (!parser.Line(line, number))
      return std::nullopt;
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
  std::sort(durations.begin(), durations.end());
  summary.minimum = durations.front();
  summary.firstQuartile = Quantile(durations, 0.25);
  summary.median = Median(durations);
  summary.thirdQuartile = Quantile(durations, 0.75);
  summary.maximum = durations.back();
  summary.medianInterval = MedianInterval(durations);
  return summary;
}

Summary Summarize(const Report& report) {
  std::vector<const Run*> runs;
  for (const Run& run : report.runs) runs.push_back(&run);
  return Summarize(runs);
}

}  // namespace rvreport
