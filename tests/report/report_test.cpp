#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format.h"
#include "report.h"

namespace rvreport {
namespace {

// A run's 22 lines, stamps from `startMs` milliseconds after midnight, each round `stepMs` longer.
std::vector<std::string> RunLines(long long startMs, long long stepMs, bool padded) {
  auto stamp = [&](long long ms) {
    ms %= 24LL * 3600 * 1000;
    char text[32];
    const long long s = ms / 1000;
    if (padded)
      std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld", s / 3600, s / 60 % 60, s % 60, ms % 1000 / 10);
    else
      std::snprintf(text, sizeof text, "%lld:%lld:%lld.%lld", s / 3600, s / 60 % 60, s % 60, ms % 1000);
    return std::string(text);
  };
  std::vector<std::string> lines{"Start ....  " + stamp(startMs)};
  long long now = startMs;
  for (int round = 1; round <= 20; ++round) {
    now += stepMs;
    char label[8];
    std::snprintf(label, sizeof label, padded ? "%02d" : "%d", round);
    lines.push_back(std::string(label) + ".  " + stamp(now));
  }
  lines.push_back("End..  " + stamp(now));
  return lines;
}

std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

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
  EXPECT_EQ(report.runs[0].rounds[0].milliseconds, 1045);
  EXPECT_EQ(report.runs[0].rounds[1].milliseconds, 1405);
}

TEST(ParseReport, RunPastMidnightWrapsAt24Hours) {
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
  memo.insert(memo.end(), outer.begin(), outer.begin() + 6);  // start line and rounds 1..5
  memo.insert(memo.end(), inner.begin(), inner.end());
  memo.insert(memo.end(), outer.begin() + 6, outer.end());
  const Report report = Parse(Join(memo, "\n"));
  ASSERT_EQ(report.runs.size(), 3u);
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
  auto with = [&](std::size_t index, const std::string& line) {
    std::vector<std::string> lines = good;
    lines[index] = line;
    return Join(lines);
  };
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
  };
  for (const auto& c : cases) {
    ParseError error;
    EXPECT_FALSE(ParseReport(c.text, "r.txt", error)) << c.message;
    EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << error.message;
  }
}

TEST(ParseReport, StampGoingBackwardsBeforeMiddayWarns) {
  std::vector<std::string> lines = RunLines(5000, 100, false);
  lines[4] = "4.  0:0:1.0";
  const Report report = Parse(Join(lines));
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(report.warnings[0], "r.txt:5: the time stamp goes backwards");
}

TEST(Compare, TableRatiosAndVerdict) {
  const std::vector<Report> reports{Parse(Join(RunLines(0, 2000, false))), Parse(Join(RunLines(0, 1000, false))),
                                    Parse(Join(RunLines(0, 4000, true)))};
  std::vector<Report> named = reports;
  named[0].name = "mem";
  named[1].name = "regs";
  named[2].name = "dos";
  const std::string text = FormatText({named, 0});
  EXPECT_NE(text.find("regs ran 2.00 times faster than mem"), std::string::npos) << text;
  EXPECT_NE(text.find("mem ran 2.00 times faster than dos"), std::string::npos) << text;
  const std::string markdown = FormatMarkdown({named, 1});
  EXPECT_NE(markdown.find("| mem | 1 | 2.000 | 2.000 | 2.000 | 2.000 |"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("| dos | 1 | 4.00 | 4.00 | 4.00 | 4.000 |"), std::string::npos) << markdown;
  const std::string csv = FormatCsv({named, 0});
  EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1)),
            "report,run,start_line,round,seconds,holds_nested_run\nmem,1,1,1,2.000,no");
  const std::string json = FormatJson({named, 0});
  EXPECT_NE(json.find("\"name\": \"regs\", \"median_round_seconds\": 1.0000, \"ratio_to_baseline\": 0.5000"),
            std::string::npos)
      << json;
  const std::string svg = FormatSvg({named, 0});
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n') > 20, true);
}

TEST(Formats, NamesAreEscaped) {
  std::vector<Report> reports{Parse(Join(RunLines(0, 1000, false)))};
  reports[0].name = "a \"b\",<c>";
  EXPECT_NE(FormatJson({reports, 0}).find("\"a \\\"b\\\",<c>\""), std::string::npos);
  EXPECT_NE(FormatCsv({reports, 0}).find("\"a \"\"b\"\",<c>\",1"), std::string::npos);
  EXPECT_NE(FormatSvg({reports, 0}).find("a &quot;b&quot;,&lt;c&gt;"), std::string::npos);
}

}  // namespace
}  // namespace rvreport
