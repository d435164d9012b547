/*
 * Checks the report parser, its warnings, the figures taken from a run's rounds, the comparison of
 * reports, the exports and the reading of input. Most tests build a run with RunLines, change
 * single lines by index, turn it into text with Join and hand it to Parse, so a time in the code
 * below reaches the checks only through a written time stamp. Expected messages and figures are
 * spelled out in full, so a change of wording or rounding in an export shows up here. The tests of
 * ReadAll play a script kept in two globals, which each case must set up before it reads.
 */
#include "rvreport/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "rvreport/compare.h"
#include "rvreport/format.h"
#include "rvreport/input.h"

namespace rvreport {
namespace {

// A run's 22 lines, stamps from `startMs` milliseconds after midnight, each line `stepsMs` after the
// one before it (rounds 1 to 20, then the end line).
std::vector<std::string> RunLines(long long startMs, const std::vector<long long>& stepsMs, bool padded) {
  // The two styles differ in more than padding. Plain writes the milliseconds as a bare count, so
  // 45 ms comes out as ".45", while padded writes hundredths and drops the last digit: 1563 ms
  // would become "01.56". Steps for padded runs are therefore multiples of 10 wherever exact
  // durations are expected.
  auto stamp = [&](long long ms) {
    constexpr long long kDay = 24LL * 3600 * 1000;
    // Brings a time past midnight back into one day, as a clock would show it: 86401000 ms becomes
    // 1000, written 0:0:1.0. Adding a day before the second remainder keeps a negative time from
    // giving negative fields.
    ms = (ms % kDay + kDay) % kDay;
    // The wrap above keeps the hours at 23 or less, so the longest stamp, "23:59:59.999", takes 12
    // characters.
    char text[32];
    const long long s = ms / 1000;
    if (padded)
      std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld", s / 3600, s / 60 % 60, s % 60, ms % 1000 / 10);
    else
      std::snprintf(text, sizeof text, "%lld:%lld:%lld.%lld", s / 3600, s / 60 % 60, s % 60, ms % 1000);
    return std::string(text);
  };
  // The index of a line has a fixed meaning that the tests build on: 0 is the start line, n is
  // round n, 21 is the end line. In a text that begins with the run, line i of this vector is line
  // i + 1 of the report.
  std::vector<std::string> lines{"Start ....  " + stamp(startMs)};
  long long now = startMs;
  for (int round = 1; round <= 20; ++round) {
    // Round n takes stepsMs[n - 1], and the gap before the end line is stepsMs[20], so a caller
    // must pass 21 entries. With 20 the end line would read past the vector.
    now += stepsMs[static_cast<std::size_t>(round - 1)];
    char label[8];
    std::snprintf(label, sizeof label, padded ? "%02d" : "%d", round);
    lines.push_back(std::string(label) + ".  " + stamp(now));
  }
  lines.push_back("End..  " + stamp(now + stepsMs[20]));
  return lines;
}

// Each round `stepMs` long.
std::vector<std::string> RunLines(long long startMs, long long stepMs, bool padded) {
  std::vector<long long> steps(20, stepMs);
  // The 21st step is 0, so that the end line carries round 20's stamp and the whole run lasts
  // exactly 20 times stepMs.
  steps.push_back(0);
  return RunLines(startMs, steps, padded);
}

// Puts the line end after the last line too, so a joined text never stops in the middle of a line.
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// For text that must parse. A refusal is recorded as a test failure with the parser's message, and
// an empty Report comes back so that the test can go on; this is why several tests assert the
// number of runs before they index them.
Report Parse(const std::string& text) {
  ParseError error;
  std::optional<Report> report = ParseReport(text, "r.txt", error);
  EXPECT_TRUE(report) << error.message;
  return report.value_or(Report{});
}

TEST(ParseReport, PlainAndPaddedWithEitherLineEnd) {
  const struct {
    bool padded;
    const char* end;
    long long step;
  } cases[] = {{false, "\r\n", 1563}, {false, "\n", 1563}, {true, "\r\n", 1560}, {true, "\n", 70}};
  // The plain cases use 1563 ms to show that single milliseconds survive; the padded ones use
  // multiples of 10, the finest their stamps can hold. The 70 ms step also covers rounds shorter
  // than a tenth of a second, written as ".07", ".14" and so on.
  for (const auto& c : cases) {
    const Report report = Parse(Join(RunLines(10 * 3600 * 1000, c.step, c.padded), c.end));
    ASSERT_EQ(report.runs.size(), 1u);
    const rvreport::Run& run = report.runs[0];
    EXPECT_EQ(run.style, c.padded ? Style::Padded : Style::Plain);
    ASSERT_EQ(run.rounds.size(), 20u);
    for (const Round& round : run.rounds) EXPECT_EQ(round.milliseconds, c.step);
    EXPECT_EQ(run.totalMilliseconds, 20 * c.step);
    EXPECT_TRUE(report.warnings.empty());
  }
}

TEST(ParseReport, PlainFractionIsMilliseconds) {
  std::vector<std::string> lines = RunLines(0, 1000, false);
  lines[1] = "1.  0:0:1.45";   // 1.045 s
  lines[2] = "2.  0:0:2.450";  // 2.450 s
  const Report report = Parse(Join(lines));
  // The start stamp is 0, so round 1 lasts 1045 ms and round 2 lasts 2450 - 1045 = 1405. Reading
  // ".45" as a decimal fraction would give 1450 and 1000 instead.
  EXPECT_EQ(report.runs[0].rounds[0].milliseconds, 1045);
  EXPECT_EQ(report.runs[0].rounds[1].milliseconds, 1405);
}

TEST(ParseReport, RunPastMidnightWrapsAt24Hours) {
  // Starts 5 s before midnight: round 3 ends at 23:59:59.50 and round 4 at 00:00:01.00. The bare
  // difference is negative, and only a day of 86400000 ms added to it gives the 1500 ms expected
  // for each round.
  const Report report = Parse(Join(RunLines(24LL * 3600 * 1000 - 5000, 1500, true)));
  for (const Round& round : report.runs[0].rounds) EXPECT_EQ(round.milliseconds, 1500);
  EXPECT_TRUE(report.warnings.empty());
}

TEST(ParseReport, MemoWithOtherTextSeveralAndNestedRuns) {
  // The memo of a window: typed text, a run, then a run with a second click after round 5.
  std::vector<std::string> memo{"typed by the user", "1.  not a run line outside a run"};
  for (const std::string& line : RunLines(1000, 100, false)) memo.push_back(line);
  const std::vector<std::string> outer = RunLines(10000, 200, false);
  const std::vector<std::string> inner = RunLines(11000, 300, false);
  // The outer run is cut between round 5 and round 6, and the inner run goes in whole. Round 6 is
  // stamped 11200 ms although the inner run above it ends at 17000, so the expected 200 ms median
  // also shows that a run is timed from its own stamps and not from the line before.
  memo.insert(memo.end(), outer.begin(), outer.begin() + 6);  // start line and rounds 1..5
  memo.insert(memo.end(), inner.begin(), inner.end());
  memo.insert(memo.end(), outer.begin() + 6, outer.end());
  const Report report = Parse(Join(memo, "\n"));
  ASSERT_EQ(report.runs.size(), 3u);
  // Runs are listed by where they start, not by where they end: the outer run comes before the
  // inner one although the inner one closes first.
  EXPECT_EQ(report.runs[1].depth, 0);
  EXPECT_EQ(report.runs[2].depth, 1);
  EXPECT_EQ(report.runs[2].startLine, 31);
  for (const Round& round : report.runs[2].rounds) EXPECT_EQ(round.milliseconds, 300);
  const rvreport::Run& outerRun = report.runs[1];
  for (const Round& round : outerRun.rounds) EXPECT_EQ(round.holdsNestedRun, round.number == 6) << round.number;
  // Round 6 of the outer run holds the whole inner run, and is left out of its median.
  const Summary summary = Summarize({&outerRun});
  EXPECT_EQ(summary.rounds, 19);
  EXPECT_EQ(summary.median, 200);
}

TEST(ParseReport, BadInputNamesTheFileAndLine) {
  const std::vector<std::string> good = RunLines(1000, 100, false);
  const std::vector<std::string> goodPadded = RunLines(1000, 100, true);
  // Takes the lines by value, so each case changes one line of its own copy and the good run stays
  // as it was for the next case. The line number in a message is the replaced index plus 1.
  auto replaced = [](std::vector<std::string> lines, std::size_t index, const std::string& line) {
    lines[index] = line;
    return Join(lines);
  };
  auto with = [&](std::size_t index, const std::string& line) { return replaced(good, index, line); };
  auto withPadded = [&](std::size_t index, const std::string& line) { return replaced(goodPadded, index, line); };
  // Some messages are given only up to the part that matters, as they are compared by their
  // beginning. A run left open is reported at its start line, other errors at the line that shows
  // them. The case with a zero byte passes its length, 16, because a string built from a bare
  // literal would end at that byte and lose "junk".
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {Join({good.begin(), good.begin() + 12}), "r.txt:1: the run that starts here has no end line"},
      {Join({good[0], good[1], good[21]}), "r.txt:3: the run ends after 1 rounds"},
      {with(3, "3.  0:0:1.x"), "r.txt:4: malformed time stamp \"0:0:1.x\""},
      {with(3, "3.  24:0:1.0"), "r.txt:4: malformed time stamp"},
      {with(0, "Start ....  1:2"), "r.txt:1: malformed time stamp"},
      {with(3, "4.  0:0:1.0"), "r.txt:4: round label \"4\" where round 3 was due"},
      {with(3, "03.  0:0:1.0"), "r.txt:4: round label \"03\" is not in the style of round 1"},
      {with(21, "21.  0:0:9.0"), "r.txt:22: a 21st round"},
      {with(5, "5.  00:00:01.30"), "r.txt:6: time stamp not in the run's plain style"},
      {"End..  1:2:3.4\n", "r.txt:1: an end line with no run started"},
      // Every field is digits only: a sign is malformed, in each field of either style.
      {with(3, "3.  -1:0:1.0"), "r.txt:4: malformed time stamp \"-1:0:1.0\""},
      {with(3, "3.  0:-5:1.0"), "r.txt:4: malformed time stamp \"0:-5:1.0\""},
      {with(3, "3.  0:0:-1.0"), "r.txt:4: malformed time stamp \"0:0:-1.0\""},
      {with(3, "3.  0:0:1.-5"), "r.txt:4: malformed time stamp \"0:0:1.-5\""},
      {with(3, "3.  0:0:1.+5"), "r.txt:4: malformed time stamp \"0:0:1.+5\""},
      {withPadded(3, "03.  -1:00:01.00"), "r.txt:4: malformed time stamp \"-1:00:01.00\""},
      {withPadded(3, "03.  00:-5:01.00"), "r.txt:4: malformed time stamp \"00:-5:01.00\""},
      {withPadded(3, "03.  00:00:-1.00"), "r.txt:4: malformed time stamp \"00:00:-1.00\""},
      {withPadded(3, "03.  00:00:01.-5"), "r.txt:4: malformed time stamp \"00:00:01.-5\""},
      {withPadded(0, "Start ....  00:00:00.-0"), "r.txt:1: malformed time stamp \"00:00:00.-0\""},
      {withPadded(21, "End..  -0:00:00.00"), "r.txt:22: malformed time stamp \"-0:00:00.00\""},
      // Bad bytes are quoted escaped, so that what is shown is what the line holds.
      {with(3, std::string("3.  0:0:1.5\0junk", 16)), "r.txt:4: malformed time stamp \"0:0:1.5\\x00junk\""},
      {with(3, "3.  0:0:1.5\x1b[2J\xff"), "r.txt:4: malformed time stamp \"0:0:1.5\\x1b[2J\\xff\""},
      {with(3, "3.  0:0:1.\"5\\"), "r.txt:4: malformed time stamp \"0:0:1.\\\"5\\\\\""},
  };
  for (const auto& c : cases) {
    ParseError error;
    EXPECT_FALSE(ParseReport(c.text, "r.txt", error)) << c.message;
    // rfind with position 0 can match at the very beginning only, so this tests for a prefix
    // without searching the rest of the message.
    EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << error.message;
  }
}

TEST(ParseReport, LongBadLinesGiveShortMessages) {
  const std::string huge(100000, '7');
  const std::vector<std::string> good = RunLines(1000, 100, false);
  // The oversized text sits in turn in the fraction of a stamp, in the round label and in the
  // stamp of a start line inside an open run, so each of these ways to quote input has to shorten
  // it.
  const std::string cases[] = {"3.  0:0:1." + huge + "x", huge + "3.  0:0:1.0", "Start ....  " + huge};
  for (const std::string& line : cases) {
    std::vector<std::string> lines = good;
    lines[3] = line;
    ParseError error;
    EXPECT_FALSE(ParseReport(Join(lines), "r.txt", error));
    EXPECT_EQ(error.message.rfind("r.txt:4: ", 0), 0u) << error.message.substr(0, 100);
    // The message must stay short, show that the quotation was cut, and state the size in bytes.
    // The failure output is cut as well, so that a message that did hold the whole line would not
    // flood the log.
    EXPECT_LT(error.message.size(), 200u) << error.message.substr(0, 100);
    EXPECT_NE(error.message.find("\"... ("), std::string::npos) << error.message.substr(0, 200);
    EXPECT_NE(error.message.find(" bytes)"), std::string::npos) << error.message.substr(0, 200);
  }
}

TEST(ParseReport, ByteOrderMarkBeforeTheFirstStartLine) {
  const Report report = Parse("\xEF\xBB\xBF" + Join(RunLines(1000, 100, false)));
  ASSERT_EQ(report.runs.size(), 1u);
  EXPECT_EQ(report.runs[0].startLine, 1);
  EXPECT_EQ(report.runs[0].rounds[0].milliseconds, 100);
}

TEST(ParseReport, MidnightIsTakenOnlyWhereItFits) {
  constexpr long long kHour = 3600 * 1000;
  std::vector<long long> even(20, 1500);
  even.push_back(0);                   // the end line follows round 20 directly
  std::vector<long long> jump = even;  // round 5 stamped 12 hours late: a stray 22:5:7.500 in a run at 10:05
  // Only round 5's stamp is wrong: the 12 hours added to its step are taken off the next one, so
  // every later stamp is where it would have been. Round 6 then goes backwards by 43198500 ms, and
  // a day added to that is the 43201.500 s of the warning.
  jump[4] += 12 * kHour;
  jump[5] -= 12 * kHour;
  // Round 6 of an outer run holds a whole nested run, and midnight falls inside both.
  std::vector<long long> holding = even;
  // Round 6 lasts 33 s, from 4.5 s before midnight to 28.5 s after it. The inner run lies within
  // it, from 4 s before midnight to 26 s after. The wrapped round is 22 times the median, yet no
  // warning is due, since the run it holds accounts for the length.
  holding[5] = 22 * 1500;
  std::vector<std::string> nested = RunLines(24 * kHour - 12000, holding, false);
  const std::vector<std::string> inner = RunLines(24 * kHour - 4000, 1500, false);
  // Index 6 is the outer run's round 6 line, so the inner run lands between rounds 5 and 6.
  nested.insert(nested.begin() + 6, inner.begin(), inner.end());
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
    long long total;
  } cases[] = {
      {"a run over midnight", RunLines(24 * kHour - 7000, even, false), {}, 30000},
      {"midnight inside a nested run and the round holding it", nested, {}, 19 * 1500 + 22 * 1500},
      {"a round 12 hours late",
       RunLines(10 * kHour + 5 * 60000, jump, false),
       {"r.txt:7: the time stamp goes backwards; over midnight, round 6 would last 43201.500 s beside a median "
        "of 1.500 s"},
       30000},
  };
  for (const auto& c : cases) {
    const Report report = Parse(Join(c.lines));
    EXPECT_EQ(report.warnings, c.warnings) << c.what;
    ASSERT_FALSE(report.runs.empty()) << c.what;
    // front() is the outermost run in the nested case. For the late round the total is still 30000
    // ms, because the step back and the step forward cancel when no day is added.
    EXPECT_EQ(report.runs.front().totalMilliseconds, c.total) << c.what;
  }
}

TEST(ParseReport, StampGoingBackwardsBeforeMiddayWarns) {
  std::vector<std::string> lines = RunLines(5000, 100, false);
  // Round 3 ended at 5300 ms, so round 4 goes back by 4300 ms. A single warning is expected,
  // without a figure for a passage over midnight and without a further one about uneven rounds.
  lines[4] = "4.  0:0:1.0";
  const Report report = Parse(Join(lines));
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(report.warnings[0], "r.txt:5: the time stamp goes backwards");
}

// Rounds that are not alike: a run that shifts its level part way, and rounds far out from the
// others, each said with what was seen and what it does to the figures; rounds alike say nothing.
TEST(ParseReport, UnsteadyRoundsWarn) {
  // `count` rounds from `first` ms, noisy by up to `spread` ms in an order that neither climbs nor falls.
  auto noisy = [](int count, long long first, long long spread) {
    std::vector<long long> rounds;
    // Multiplying by 7 modulo count visits each value from 0 to count - 1 once as long as count is
    // no multiple of 7, so the rounds reach exactly from first to first + spread. The division
    // needs a count of at least 2 and drops fractions: for 20 rounds from 1200 with spread 100,
    // the second is 1200 + 700 / 19 = 1236.
    for (int i = 0; i < count; ++i) rounds.push_back(first + spread * ((i * 7) % count) / (count - 1));
    return rounds;
  };
  auto joined = [](std::vector<long long> a, const std::vector<long long>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<long long> withOutliers = noisy(20, 1200, 100);
  // Index 10 is round 11. With it in place Q1 is 1224.75 and Q3 is 1279.5 ms, an IQR of 54.75, so
  // the limits are 1224.75 - 164.25 = 1060.5 and 1279.5 + 164.25 = 1443.75 ms, the range quoted in
  // the warnings.
  withOutliers[10] = 14204;
  std::vector<long long> lowAndHigh = withOutliers;
  // Replaces 1200, already the lowest round, so the ranks around both quartiles keep their values
  // and the limits are the same as with one outlier.
  lowAndHigh[0] = 400;
  // The last word is left to each case, "it" for one outlier and "them" for several.
  const std::string kept = "; the median and its interval rest on the middle rounds and hardly move, but the "
                           "maximum, the minimum and the whole run hold ";
  const std::string alike = "; the interval assumes rounds alike: it is narrower than the run's real uncertainty, "
                            "and the median is of neither part";
  struct Case {
    const char* what;
    std::vector<long long> rounds;
    bool padded;
    std::vector<std::string> warnings;
    // Round numbers counted from 1, in ascending order; empty where no round is far out.
    std::vector<int> outliers;
    // The first round at the new level, or 0 for no shift: 16 when the first 15 rounds are at the
    // old level, 4 when the first 3 are.
    int shiftAt;
  };
  // The last three cases must stay silent. In the final one 19 equal rounds make the IQR 0, so
  // both limits fall on 1650 ms and the 1660 ms round lies outside them; a test of the limits
  // alone would call it an outlier.
  const std::vector<Case> cases = {
      {"slowed down for the last 5 rounds", joined(noisy(15, 1420, 100), noisy(5, 1760, 210)), false,
       {"r.txt: run 1 (line 1): rounds 16 to 20 took 1.760 to 1.970 s against 1.420 to 1.520 s before: the run "
        "slowed down part way" + alike},
       {}, 16},
      {"sped up after 3 rounds", joined(noisy(3, 2000, 200), noisy(17, 1400, 160)), true,
       {"r.txt: run 1 (line 1): rounds 1 to 3 took 2.00 to 2.20 s against 1.40 to 1.56 s after: the run sped up "
        "part way" + alike},
       {}, 4},
      {"one round far out", withOutliers, false,
       {"r.txt: run 1 (line 1): round 11 took 14.204 s, outside Q1 - 3 IQR to Q3 + 3 IQR (1.060 to 1.444 s) of the "
        "run's rounds: an outlier, something else ran then" + kept + "it"},
       {11}, 0},
      {"far out both ways", lowAndHigh, false,
       {"r.txt: run 1 (line 1): rounds 1 and 11 took 0.400 and 14.204 s, outside Q1 - 3 IQR to Q3 + 3 IQR (1.060 to "
        "1.444 s) of the run's rounds: outliers, something else ran then" + kept + "them"},
       {1, 11}, 0},
      {"noisy rounds alike", noisy(20, 1400, 300), false, {}, {}, 0},
      {"a shift within the clock's resolution", joined(std::vector<long long>(10, 1650), std::vector<long long>(10, 1690)),
       true, {}, {}, 0},
      {"one round a tick longer", joined(std::vector<long long>(19, 1650), {1660}), true, {}, {}, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<long long> steps = test.rounds;
    // RunLines needs the gap before the end line as its 21st step.
    steps.push_back(0);
    const Report report = Parse(Join(RunLines(5000, steps, test.padded)));
    EXPECT_EQ(report.warnings, test.warnings);
    ASSERT_EQ(report.runs.size(), 1u);
    EXPECT_EQ(report.runs[0].outlierRounds, test.outliers);
    EXPECT_EQ(report.runs[0].shiftAtRound, test.shiftAt);
  }
}

TEST(Compare, TableRatiosAndVerdict) {
  const std::vector<Report> reports{Parse(Join(RunLines(0, 2000, false))), Parse(Join(RunLines(0, 1000, false))),
                                    Parse(Join(RunLines(0, 4000, true)))};
  // Parse gives every report the same name, so each gets its own here; the verdicts and rows are
  // looked up by name.
  std::vector<Report> named = reports;
  named[0].name = "mem";
  named[1].name = "regs";
  named[2].name = "dos";
  // The second member of a comparison is the index of the baseline, here mem. The faster report is
  // named first in either direction: regs before mem, but mem before dos. Rounds all alike leave
  // no spread, hence "± 0.00".
  const std::string text = FormatText({named, 0});
  EXPECT_NE(text.find("regs ran 2.00 ± 0.00 times as fast as mem"), std::string::npos) << text;
  EXPECT_NE(text.find("mem ran 2.00 ± 0.00 times as fast as dos"), std::string::npos) << text;
  // With regs as baseline the last column is 2000 / 1000 and 4000 / 1000. The dos times have two
  // decimals, as padded stamps hold hundredths, while the ratio keeps three in both rows.
  const std::string markdown = FormatMarkdown({named, 1});
  EXPECT_NE(markdown.find("| mem | 1 | 2.000 | 2.000 | 2.000 | 2.000 |"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("| dos | 1 | 4.00 | 4.00 | 4.00 | 4.000 |"), std::string::npos) << markdown;
  const std::string csv = FormatCsv({named, 0});
  EXPECT_EQ(csv.rfind("report,run,start_line,round,seconds,holds_nested_run,", 0), 0u) << csv;
  EXPECT_NE(csv.find("\nmem,1,1,1,2.000,no,"), std::string::npos) << csv;
  // The ratio is the report's median over the baseline's, 1000 / 2000 = 0.5, so below 1 means
  // faster than the baseline.
  const std::string json = FormatJson({named, 0});
  EXPECT_NE(json.find("\"name\": \"regs\", \"median_round_seconds\": 1.0000, \"ratio_to_baseline\": 0.5000"),
            std::string::npos)
      << json;
  const std::string svg = FormatSvg({named, 0});
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n') > 20, true);
}

TEST(Compare, TextTableKeepsItsColumnsForRatiosPast100) {
  // 1 ms, 2 s and 1,000 s rounds: ratios of 2,000 and 1,000,000 to the fastest.
  std::vector<Report> reports{Parse(Join(RunLines(0, 1, false))), Parse(Join(RunLines(0, 2000, false))),
                              Parse(Join(RunLines(0, 1000000, false)))};
  reports[0].name = "fast";
  reports[1].name = "slow";
  reports[2].name = "slowest";
  const std::string text = FormatText({reports, 0});
  const std::size_t header = text.find("\nreport ");
  ASSERT_NE(header, std::string::npos) << text;
  std::vector<std::string> lines;
  // Collects the table line by line from its header and stops at the first empty line, where the
  // next line break is found at the starting position itself. The table has to be followed by such
  // a line.
  for (std::size_t at = header + 1, end; (end = text.find('\n', at)) != at; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << text;
  // Both columns are measured in the header, and each row is then held against it: a digit right
  // before ratioEnd, a space at it, two spaces before the interval and text at its first column.
  const std::size_t ratioEnd = lines[0].find("ratio") + 5, intervalAt = lines[0].find("95 % interval");
  for (const std::string& line : lines) {
    EXPECT_EQ(line[ratioEnd], ' ') << "ratio column overflows: " << line << "\n" << text;
    EXPECT_NE(line[ratioEnd - 1], ' ') << "ratio not right-aligned: " << line << "\n" << text;
    EXPECT_EQ(line.substr(intervalAt - 2, 2), "  ") << line << "\n" << text;
    EXPECT_NE(line[intervalAt], ' ') << "interval column moved: " << line << "\n" << text;
  }
  EXPECT_NE(lines[3].find("1000000.000"), std::string::npos) << text;
}

// A run each of whose rounds holds a nested run: nothing to take a median of.
std::vector<std::string> EveryRoundNested() {
  const std::vector<std::string> outer = RunLines(0, 3000, false);
  std::vector<std::string> lines{outer[0]};
  for (int round = 1; round <= 20; ++round) {
    // Each inner run starts 100 ms into a 3000 ms outer round and lasts 2000 ms, so it is over 900
    // ms before the outer round line that follows it.
    const std::vector<std::string> inner = RunLines((round - 1) * 3000 + 100, 100, false);
    lines.insert(lines.end(), inner.begin(), inner.end());
    lines.push_back(outer[static_cast<std::size_t>(round)]);
  }
  lines.push_back(outer[21]);
  return lines;
}

TEST(Compare, NoMedianIsNeverZero) {
  Report nested = Parse(Join(EveryRoundNested()));
  // Runs are ordered by start line, so the first is the outer one. Its rounds keep their marks as
  // holding a nested run, and Summarize is left with nothing to count.
  nested.runs.resize(1);  // the outer run alone
  nested.name = "nested";
  // A median of 0 is a different case from no median: these rounds count, but nothing can be
  // divided by their median.
  Report instant = Parse(Join(RunLines(0, 0, true)));  // every round within one hundredth
  instant.name = "instant";
  Report regs = Parse(Join(RunLines(0, 1000, false)));
  regs.name = "regs";
  const std::vector<Report> reports{regs, nested, instant};
  EXPECT_EQ(Summarize(nested).rounds, 0);

  // Taking instant as baseline makes every ratio impossible, for two different reasons. Each
  // verdict must name the report at fault and say which reason applies, rather than print a 0.
  const std::string text = FormatText({reports, 2});
  EXPECT_EQ(text.find("median 0.000"), std::string::npos) << text;
  EXPECT_NE(text.find("no median: every round holds a nested run"), std::string::npos) << text;
  EXPECT_EQ(text.find("0.000\n"), std::string::npos) << text;  // no ratio to a median of 0
  EXPECT_NE(text.find("regs cannot be compared with instant: instant's median round is 0.00 s"), std::string::npos)
      << text;
  EXPECT_NE(text.find("nested cannot be compared with instant: nested has no round to count"), std::string::npos)
      << text;

  // Against regs only the nested report lacks a ratio. It must be null, since a 0 would read as
  // infinitely fast.
  const std::string json = FormatJson({reports, 0});
  EXPECT_NE(json.find("\"name\": \"nested\", \"median_round_seconds\": null, \"ratio_to_baseline\": null"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"median_seconds\": null"), std::string::npos) << json;
  EXPECT_EQ(FormatJson({reports, 2}).find("\"ratio_to_baseline\": 0"), std::string::npos);

  // Markdown writes a dash where JSON has null. The regs row keeps its own times and loses only
  // the ratio.
  const std::string markdown = FormatMarkdown({reports, 2});
  EXPECT_NE(markdown.find("| regs | 1 | 1.000 | 1.000 | 1.000 | - |"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("| nested | 1 | - | - | - | - |"), std::string::npos) << markdown;
}

TEST(Compare, VerdictRoundedToEvenIsAsFastAs) {
  Report a = Parse(Join(RunLines(0, 1000, false)));
  // 1004 / 1000 is 1.004, which two decimals show as 1.00. Both choices of baseline must give the
  // same sentence, with the faster report first.
  Report b = Parse(Join(RunLines(0, 1004, false)));
  a.name = "a";
  b.name = "b";
  const std::vector<Report> reports{a, b};
  // The ratio rounds to 1.00; its interval's ends, 1.004, do not hold 1 and are not shown as 1.00.
  EXPECT_NE(FormatText({reports, 0}).find("a ran as fast as b (95 % interval 1.004 to 1.004)\n"), std::string::npos)
      << FormatText({reports, 0});
  EXPECT_NE(FormatText({reports, 1}).find("a ran as fast as b (95 % interval 1.004 to 1.004)\n"), std::string::npos)
      << FormatText({reports, 1});
}

// The y of every point of the chart's polylines, and the plot's top and bottom.
struct ChartPoints {
  // In SVG y grows downwards, so top is the smaller of the two.
  double top = 0, bottom = 0;
  std::vector<double> ys;
};

ChartPoints PointsOf(const std::string& svg) {
  ChartPoints chart;
  // The first rect with x as its leading attribute is taken as the plot area, so the chart must
  // draw it ahead of other such rects. Its y and height are then the first ones found after it.
  const std::size_t plot = svg.find("<rect x=");
  const std::size_t y = svg.find("y=\"", plot) + 3, height = svg.find("height=\"", plot) + 8;
  chart.top = std::stod(svg.substr(y));
  chart.bottom = chart.top + std::stod(svg.substr(height));
  // Matches any points attribute, so the triangle that marks a round is gathered along with the
  // lines. The 8 skips past the opening quote.
  for (std::size_t at = svg.find("points=\""); at != std::string::npos; at = svg.find("points=\"", at + 1)) {
    const std::string points = svg.substr(at + 8, svg.find('"', at + 8) - at - 8);
    // Points are pairs "x,y" separated by spaces, so a y begins after each comma, and stod stops
    // by itself at the space that follows.
    for (std::size_t comma = points.find(','); comma != std::string::npos; comma = points.find(',', comma + 1))
      chart.ys.push_back(std::stod(points.substr(comma + 1)));
  }
  return chart;
}

TEST(Formats, ChartKeepsEveryPointInThePlot) {
  std::vector<std::string> backwards = RunLines(5000, 1000, false);
  backwards[4] = "4.  0:0:1.0";  // round 4 goes back 7 s, round 5 forward 11 s
  std::vector<Report> reports{Parse(Join(backwards)), Parse(Join(RunLines(0, 2000, true)))};
  // Round 3 ends at 8000 ms and round 4 at 1000. The negative duration is kept in the report, so
  // the chart is drawn from a value below zero; this makes sure that the case under test is really
  // there.
  ASSERT_EQ(reports[0].runs[0].rounds[3].milliseconds, -7000);
  const std::string svg = FormatSvg({reports, 0});
  const ChartPoints chart = PointsOf(svg);
  ASSERT_EQ(chart.ys.size(), 2 * 20 + 3u) << svg;  // two runs of 20 rounds, a triangle of 3
  // The limits are inclusive: a point on the edge of the plot passes.
  for (const double y : chart.ys) {
    EXPECT_GE(y, chart.top) << svg;
    EXPECT_LE(y, chart.bottom) << svg;
  }
  EXPECT_NE(svg.find("<title>round 4: -7.000 s, the time stamp goes backwards</title>"), std::string::npos) << svg;
}

TEST(Formats, NamesAreEscaped) {
  std::vector<Report> reports{Parse(Join(RunLines(0, 1000, false)))};
  // Each format has its own escapes. JSON and CSV put U+FFFD, the bytes ef bf bd, for each invalid
  // byte, whereas SVG, Markdown and text spell it as \xff. In the second case c3 begins a two-byte
  // character but "(" cannot continue it, so only c3 is replaced; the valid pair c3 a9 passes
  // unchanged.
  const struct {
    std::string name;
    std::string (*format)(const Comparison&);
    std::string escaped;
  } cases[] = {
      {"a \"b\",<c>", FormatJson, "\"a \\\"b\\\",<c>\""},
      {"a\xff\xc3(\x01\xc3\xa9", FormatJson, "\"a\xef\xbf\xbd\xef\xbf\xbd(\\u0001\xc3\xa9\""},
      {"a \"b\",<c>", FormatCsv, "\"a \"\"b\"\",<c>\",1"},
      {"a\xff,b", FormatCsv, "\"a\xef\xbf\xbd,b\",1"},
      {"a \"b\",<c>", FormatSvg, "a &quot;b&quot;,&lt;c&gt;"},
      {"it's", FormatSvg, "it&#39;s ("},
      {"&\xff\x01\xc3\xa9", FormatSvg, "&amp;\\xff\\x01\xc3\xa9 ("},
      {"a|b*_\\\xff", FormatMarkdown, "| a\\|b\\*\\_\\\\\\\\xff | 1 |"},
      {"a\nb\xff", FormatText, "a\\x0ab\\xff: 1 run\n"},
      // A Windows path's backslash is shown once, and in Markdown escaped once.
      {"sub\\a.txt", FormatText, "sub\\a.txt: 1 run\n"},
      {"sub\\a.txt", FormatMarkdown, "| sub\\\\a.txt | 1 |"},
      {"sub\\a.txt", FormatJson, "\"sub\\\\a.txt\""},
      {"sub\\a.txt", FormatCsv, "\nsub\\a.txt,1,"},
  };
  for (const auto& c : cases) {
    // One parsed report serves all cases, as only its name changes; the fragments looked for
    // include what surrounds the name, so a missing quote or delimiter fails too.
    reports[0].name = c.name;
    const std::string out = c.format({reports, 0});
    EXPECT_NE(out.find(c.escaped), std::string::npos) << c.escaped << "\n" << out;
  }
}

// A run whose rounds last `roundsMs`, in that order.
Report RunOfRounds(const std::vector<long long>& roundsMs, const std::string& name) {
  // Needs exactly 20 durations, since the 0 added below must become the 21st step. The plain style
  // keeps single milliseconds, which the quartile figures depend on.
  std::vector<long long> steps = roundsMs;
  steps.push_back(0);
  Report report = Parse(Join(RunLines(3600 * 1000, steps, false)));
  report.name = name;
  return report;
}

// 1000, 1004, ... 1076 ms: 20 rounds 4 ms apart, given out of order.
std::vector<long long> Spaced(long long first, long long step) {
  std::vector<long long> rounds;
  // 7 and 20 share no factor, so each multiple of step from 0 to 19 occurs once: Spaced(1000, 4)
  // begins 1000, 1028, 1056, 1004. A summary that took the rounds in the order given, unsorted,
  // would get the median wrong.
  for (int i = 0; i < 20; ++i) rounds.push_back(first + step * ((i * 7) % 20));
  return rounds;
}

TEST(Summarize, MedianOfEvenAndOddCounts) {
  // Every value differs, so that the upper or lower middle alone is never the median of an even count.
  std::vector<long long> whole = Spaced(1000, 4);  // 20 rounds: the median is (1036 + 1040) / 2
  std::vector<long long> nested = whole;           // round 1 holds a nested run: 19 counted rounds
  const struct {
    const char* what;
    std::vector<long long> rounds;
    bool firstHoldsNested;
    int counted;
    double median;
  } cases[] = {
      {"20 rounds", whole, false, 20, 1038},
      {"19 rounds, the 1000 ms one left out", nested, true, 19, 1040},
      {"20 rounds, two alike in the middle", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       false, 20, 10},
      {"20 rounds, an odd sum in the middle", {5, 1, 9, 2, 8, 3, 7, 4, 6, 10, 20, 11, 19, 12, 18, 13, 17, 14, 16, 15},
       false, 20, 10.5},
  };
  for (const auto& c : cases) {
    Report report = RunOfRounds(c.rounds, "r");
    // The mark is set by hand after parsing, so Summarize is tested on it alone. Leaving out the
    // 1000 ms round gives 1004 to 1076, whose tenth of 19 values is 1004 + 9 * 4 = 1040.
    report.runs[0].rounds[0].holdsNestedRun = c.firstHoldsNested;
    const Summary summary = Summarize(report);
    EXPECT_EQ(summary.rounds, c.counted) << c.what;
    // Exact comparison is sound here, as a mean of two whole numbers ends in .0 or .5 and a double
    // holds both exactly.
    EXPECT_EQ(summary.median, c.median) << c.what;
  }
}

TEST(Summarize, SpreadAndTheRatiosInterval) {
  // A's rounds 1000 to 1076 ms, 4 ms apart. Quartiles interpolate at (n - 1) p: Q1 at 4.75, between
  // 1016 and 1020; Q3 at 14.25, between 1056 and 1060. The median's 97.5 % interval is x(5) to
  // x(16) of 20: P(fewer than 5 of 20 below the median) = 0.0059, twice that below 0.025, and
  // 2 P(fewer than 6) = 0.041 above it.
  const Report a = RunOfRounds(Spaced(1000, 4), "a");
  const Summary spread = Summarize(a);
  EXPECT_EQ(spread.minimum, 1000);
  // Three quarters of the way from 1016 to 1020 is 1019; for Q3, a quarter of the way from 1056 to
  // 1060 is 1057.
  EXPECT_EQ(spread.firstQuartile, 1019);
  EXPECT_EQ(spread.median, 1038);
  EXPECT_EQ(spread.thirdQuartile, 1057);
  EXPECT_EQ(spread.maximum, 1076);
  ASSERT_TRUE(spread.medianInterval);
  // x(5) counts from 1, unlike the quartile positions, which count from 0: the fifth value is 1000
  // + 4 * 4 = 1016 and the sixteenth 1000 + 15 * 4 = 1060.
  EXPECT_EQ(spread.medianInterval->low, 1016);
  EXPECT_EQ(spread.medianInterval->high, 1060);
  EXPECT_NE(FormatText({std::vector<Report>{a}, 0})
                .find("min 1.000 s, Q1 1.019 s, median 1.038 s, Q3 1.057 s, max 1.076 s (IQR 0.038 s)"),
            std::string::npos)
      << FormatText({std::vector<Report>{a}, 0});
  const std::vector<Report> alone{a};
  // The same figures as above, in each format's own precision and units. The IQR column is 1.057 -
  // 1.019 = 0.038, and the whole run is 20 rounds averaging 1.038 s, 20.760 s.
  const struct {
    std::string (*format)(const Comparison&);
    const char* spread;
  } formats[] = {
      {FormatJson, "\"min_round_seconds\": 1.000, \"max_round_seconds\": 1.076, \"q1_round_seconds\": 1.0190, "
                   "\"q3_round_seconds\": 1.0570, \"median_interval_seconds\": [1.0160, 1.0600]"},
      {FormatJson, "\"min_seconds\": 1.000, \"median_seconds\": 1.0380, \"max_seconds\": 1.076"},
      {FormatJson, "\"q1_seconds\": 1.0190, \"q3_seconds\": 1.0570"},
      {FormatCsv, ",1.0000,1.0190,1.0380,1.0570,1.0760,yes,,,no,\n"},
      // Each round's duration in seconds, as literal figures: round 1 lasted 1000 ms, round 2 1028.
      {FormatJson, "\"rounds\": [{\"round\": 1, \"seconds\": 1.000, \"holds_nested_run\": false, \"line\": 2, "
                   "\"outlier\": false}, {\"round\": 2, \"seconds\": 1.028,"},
      {FormatCsv, "\na,1,1,1,1.000,no,1.0000,"},
      {FormatCsv, "\na,1,1,2,1.028,no,1.0000,"},
      {FormatMarkdown, "| a | 1 | 1 | plain | 20 | 1.000 | 1.019 | 1.038 | 1.057 | 1.076 | 0.038 | 20.760 |  |"},
  };
  for (const auto& f : formats)
    EXPECT_NE(f.format({alone, 0}).find(f.spread), std::string::npos) << f.spread << "\n" << f.format({alone, 0});

  // B twice as slow: its interval 2032 to 2120. A ran 2 times as fast, between 2032 / 1060 = 1.917
  // and 2120 / 1016 = 2.087. C's rounds 1100 to 1176: 1138 / 1038 = 1.096 times A's median, from
  // 1116 / 1060 = 1.053 to 1160 / 1016 = 1.142. D's 1040 to 1116: 1078 / 1038 = 1.039, from
  // 1056 / 1060 = 0.996, below 1, to 1100 / 1016 = 1.083.
  const Report b = RunOfRounds(Spaced(2000, 8), "b");
  const Report c = RunOfRounds(Spaced(1100, 4), "c");
  const Report d = RunOfRounds(Spaced(1040, 4), "d");
  // Eleven and nine make the 20 rounds RunOfRounds needs. The tenth and eleventh values are both
  // 2000, so the median sits at the lower end of its own interval.
  std::vector<long long> skewed(11, 2000);
  skewed.insert(skewed.end(), 9, 4000);
  const Report e = RunOfRounds(skewed, "e");
  const Report f = RunOfRounds(Spaced(1048, 4), "f");
  const struct {
    // Held by reference, so the reports must outlive this table; they are locals declared ahead of
    // it.
    const Report& report;
    const char* verdict;
    double low, high;
  } cases[] = {
      {b, "a ran 2.00 ± 0.09 times as fast as b (95 % interval 1.92 to 2.09)", 2032.0 / 1060, 2120.0 / 1016},
      {c, "a ran 1.10 ± 0.05 times as fast as c (95 % interval 1.05 to 1.14)", 1116.0 / 1060, 1160.0 / 1016},
      // 0.996 is shown as such, not as 1.00.
      {d, "d and a are not distinguishable: a ran 1.04 ± 0.04 times as fast as d (95 % interval 0.996 to 1.08)",
       1056.0 / 1060, 1100.0 / 1016},
      // E's rounds eleven of 2000 and nine of 4000: its median 2000, its interval x(5) = 2000 to
      // x(16) = 4000; from 2000 / 1060 = 1.887 to 4000 / 1016 = 3.937 about 2000 / 1038 = 1.927,
      // far from symmetric: no "±".
      {e, "a ran 1.93 times as fast as e (95 % interval 1.89 to 3.94)", 2000.0 / 1060, 4000.0 / 1016},
      // F's rounds 1048 to 1124: from 1064 / 1060 = 1.0038, which does not hold 1, to 1108 / 1016.
      {f, "a ran 1.05 ± 0.04 times as fast as f (95 % interval 1.004 to 1.09)", 1064.0 / 1060, 1108.0 / 1016},
  };
  for (const auto& k : cases) {
    // The figure after "±" follows the wider side of the interval. For c that is 1.1417 - 1.0963 =
    // 0.0454, shown as 0.05, where half the interval's width, 0.0445, would be shown as 0.04.
    EXPECT_EQ(Verdict(k.report, a, [](const Report& r) { return r.name; }), k.verdict);
    const std::optional<Ratio> ratio = RatioOf(k.report, a);
    ASSERT_TRUE(ratio && ratio->interval) << k.verdict;
    // The low end divides the report's low by a's high, and the high end the reverse. If each
    // median's interval misses with a chance of at most 2.5 %, both hold together in at least 95 %
    // of cases, which is the level the verdict states.
    EXPECT_DOUBLE_EQ(ratio->interval->low, k.low) << k.verdict;
    EXPECT_DOUBLE_EQ(ratio->interval->high, k.high) << k.verdict;
  }
}

TEST(ParseReport, EachNestedRunNamesTheRunItIsIn) {
  // Run 1 holds a run before each of its rounds 1 to 3 (siblings); the first of them holds one
  // more, which holds one more again (depth 3).
  const std::vector<std::string> outer = RunLines(0, 5000, false);
  std::vector<std::string> lines{outer[0]};
  auto run = [](long long start) { return RunLines(start, 10, false); };
  std::vector<std::string> first = run(100), second = run(400), third = run(700);
  std::vector<std::string> deeper = run(150), deepest = run(160);
  // The innermost run goes in first: deeper is copied into first on the next line, so anything
  // added to it afterwards would not reach the report. Position 1 is right after a start line,
  // ahead of round 1.
  deeper.insert(deeper.begin() + 1, deepest.begin(), deepest.end());
  first.insert(first.begin() + 1, deeper.begin(), deeper.end());
  const std::vector<std::string>* nested[] = {&first, &second, &third};
  for (std::size_t round = 1; round <= 3; ++round) {
    lines.insert(lines.end(), nested[round - 1]->begin(), nested[round - 1]->end());
    lines.push_back(outer[round]);
  }
  // Start line and rounds 1 to 3 are already in place, so the rest begins at index 4, round 4.
  lines.insert(lines.end(), outer.begin() + 4, outer.end());
  const Report report = Parse(Join(lines));
  // Runs by their start lines: 1, then first (2), deeper (3), deepest (4), second, third.
  const std::vector<std::optional<std::size_t>> parents{std::nullopt, 0, 1, 2, 0, 0};
  ASSERT_EQ(report.runs.size(), parents.size());
  // parent is an index from 0 into runs, empty for an outermost run, while the titles in the text
  // count runs from 1: parent 0 is shown as "nested in run 1".
  for (std::size_t i = 0; i < parents.size(); ++i) EXPECT_EQ(report.runs[i].parent, parents[i]) << "run " << i + 1;
  const std::string text = FormatText({std::vector<Report>{report}, 0});
  for (const char* title : {"run 2 (line 2, plain, nested in run 1)", "run 3 (line 3, plain, nested in run 2)",
                            "run 4 (line 4, plain, nested in run 3)", "run 5 (line 69, plain, nested in run 1)",
                            "run 6 (line 92, plain, nested in run 1)"})
    EXPECT_NE(text.find(title), std::string::npos) << title << "\n" << text;

  // A run before each of the 20 rounds: all 20 are in run 1.
  const Report every = Parse(Join(EveryRoundNested()));
  ASSERT_EQ(every.runs.size(), 21u);
  // A run that has ended must no longer count as open, or the second inner run would name the
  // first as its parent.
  for (std::size_t i = 1; i < every.runs.size(); ++i) EXPECT_EQ(every.runs[i].parent, 0u) << "run " << i + 1;
}

// A stand-in for read(2) that plays a script: a text to give, or an errno to fail with.
struct ReadStep {
  std::string text;
  // When not 0, the step fails with this errno and its text is not used.
  int error = 0;
};
std::vector<ReadStep> readScript;
// The next step to play. The reading function has no parameter for a script, so both live outside
// it, and a case must reset this to 0 when it sets a new script.
std::size_t readAt = 0;

long long ScriptedRead(int, void* buffer, std::size_t size) {
  // A finished script reads as the end of the file, which read reports as 0 bytes.
  if (readAt == readScript.size()) return 0;
  const ReadStep& step = readScript[readAt++];
  if (step.error != 0) {
    errno = step.error;
    return -1;
  }
  // A step is used up by one call even if its text is longer than the buffer, and the rest would
  // be lost. Script texts must therefore fit into the buffer ReadAll passes.
  const std::size_t length = std::min(size, step.text.size());
  std::memcpy(buffer, step.text.data(), length);
  return static_cast<long long>(length);
}

TEST(ReadAll, AFailedReadIsNotTheEndOfTheFile) {
  const std::vector<std::string> lines = RunLines(0, 1000, false);
  // Cuts the run after round 10, at a line end, so the first part looks like a complete file of
  // whole lines and only the failed read tells that more was to come.
  const std::string head = Join({lines.begin(), lines.begin() + 11}), tail = Join({lines.begin() + 11, lines.end()});
  // After EIO the script still has the tail to give, so carrying on past the error would succeed
  // and fail the case. EISDIR comes at the very first read. EINTR alone is to be retried, with no
  // text lost or doubled and no problem reported.
  const struct {
    std::vector<ReadStep> script;
    bool read;
    std::string problem;
  } cases[] = {
      {{{head, 0}, {"", EIO}, {tail, 0}}, false, std::strerror(EIO)},  // part-way through a run
      {{{"", EISDIR}}, false, std::strerror(EISDIR)},
      {{{head, 0}, {"", EINTR}, {tail, 0}}, true, ""},  // a signal is no error: read again
  };
  for (const auto& c : cases) {
    readScript = c.script;
    readAt = 0;
    std::string text, problem;
    EXPECT_EQ(ReadAll(0, text, problem, ScriptedRead), c.read) << c.problem;
    EXPECT_EQ(problem, c.problem);
    // The text is compared only after a successful read; what it holds after a failure is left
    // open.
    if (c.read) {
      EXPECT_EQ(text, head + tail);
    }
  }
}

}  // namespace
}  // namespace rvreport
