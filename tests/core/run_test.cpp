// The run, built with small loop bounds so that it takes microseconds: the same code as every
// shipped program, which only differs in its bound of 255.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchmark.h"
#include "fake_runtime.h"

namespace rv {
namespace {

using test::Clock;
using test::Text;

// Four nested levels of 3 make 81 innermost steps a round, 1620 in the whole run.
constexpr std::uint8_t kBound = 3;

constexpr RunSettings kPlainRegisters{StampStyle::Plain, CounterStorage::RunLocalRegisters, false, kBound};
constexpr RunSettings kPlainStack{StampStyle::Plain, CounterStorage::RunLocalStackFrame, false, kBound};
constexpr RunSettings kPlainProgram{StampStyle::Plain, CounterStorage::ProgramLevel, false, kBound};
constexpr RunSettings kPlainChecked{StampStyle::Plain, CounterStorage::ProgramLevel, true, kBound};
constexpr RunSettings kPaddedProgram{StampStyle::Padded, CounterStorage::ProgramLevel, false, kBound};
constexpr RunSettings kPaddedRegisters{StampStyle::Padded, CounterStorage::RunLocalRegisters, false, kBound};

// Every call the run makes to its front end, in order: "line:<text>" and "after".
template <RunSettings S>
std::vector<std::string> RecordRun() {
  std::vector<std::string> calls;
  RunBenchmark<S>([&](const ShortString& line) { calls.push_back("line:" + Text(line)); },
                  [&] { calls.emplace_back("after"); });
  return calls;
}

// Runs one setting against a clock that starts at noon and checks the order of the calls, the
// labels and the first and last stamps. It returns void because ASSERT_EQ leaves the function with
// a plain return.
template <RunSettings S>
void ExpectRunStructure(const char* settings) {
  SCOPED_TRACE(settings);
  // 1000 parts to the second, no readings so far, and one part further on after each reading, so
  // the stamps are predictable: line n shows n - 1 milliseconds past noon.
  Clock() = {{12, 0, 0, 0, 1000}, 0, 1};
  const std::vector<std::string> calls = RecordRun<S>();
  // A start line, 20 rounds and an end line, each followed by its after step: 22 x 2 calls. The
  // indexing below relies on this count, hence an assertion that stops here.
  ASSERT_EQ(calls.size(), 44u);
  // Lines sit at even indexes and after steps at odd ones, so round r is at 2 * r and the end line
  // at 42.
  for (std::size_t i = 0; i < calls.size(); i += 2) {
    EXPECT_EQ(calls[i].rfind("line:", 0), 0u) << i;
    EXPECT_EQ(calls[i + 1], "after") << "one after-line step after each line";
  }
  const bool padded = S.style == StampStyle::Padded;
  EXPECT_EQ(calls[0], padded ? "line:Start ....  12:00:00.00" : "line:Start ....  12:0:0.0");
  for (std::size_t round = 1; round <= 20; ++round) {
    const std::string label = padded ? (round < 10 ? "0" : "") + std::to_string(round) : std::to_string(round);
    // Compares only "line:" (5 characters), the label and the 3 characters after it; the stamp
    // that follows is left out.
    EXPECT_EQ(calls[2 * round].substr(0, 5 + label.size() + 3), "line:" + label + ".  ") << round;
  }
  // The end line takes the 22nd reading, 21 ms after the first: plain shows the 21 as it is,
  // padded shows whole hundredths, 21 div 10 = 02.
  EXPECT_EQ(calls[42], padded ? "line:End..  12:00:00.02" : "line:End..  12:0:0.21");
  EXPECT_EQ(Clock().readings, 22) << "a fresh reading for every line";
}

TEST(RunBenchmark, TwentyTwoLinesInOrderForEverySetting) {
  ExpectRunStructure<kPlainRegisters>("plain, registers");
  ExpectRunStructure<kPlainStack>("plain, stack frame");
  ExpectRunStructure<kPlainProgram>("plain, program level");
  ExpectRunStructure<kPlainChecked>("plain, program level, checked");
  ExpectRunStructure<kPaddedProgram>("padded, program level");
  ExpectRunStructure<kPaddedRegisters>("padded, registers");
}

// Lets the clock cross midnight in the middle of a run, once in milliseconds and once in
// hundredths.
TEST(RunBenchmark, StampsRestartFromHourZeroPastMidnight) {
  Clock() = {{23, 59, 59, 950, 1000}, 0, 5};
  const std::vector<std::string> plain = RecordRun<kPlainRegisters>();
  EXPECT_EQ(plain[0], "line:Start ....  23:59:59.950");
  EXPECT_EQ(plain[2], "line:1.  23:59:59.955");
  // Ten steps of 5 ms after .950 make exactly one second, so round 10 falls on midnight; the end
  // line, 21 steps on, is 105 - 50 = 55 ms past it.
  EXPECT_EQ(plain[20], "line:10.  0:0:0.0");
  EXPECT_EQ(plain[42], "line:End..  0:0:0.55");

  Clock() = {{23, 59, 59, 95, 100}, 0, 1};
  const std::vector<std::string> padded = RecordRun<kPaddedProgram>();
  EXPECT_EQ(padded[0], "line:Start ....  23:59:59.95");
  EXPECT_EQ(padded[2], "line:01.  23:59:59.96");
  // Five hundredths after .95 is midnight; round 20 comes 15 hundredths later.
  EXPECT_EQ(padded[10], "line:05.  00:00:00.00");
  EXPECT_EQ(padded[40], "line:20.  00:00:00.15");
  EXPECT_EQ(padded[42], "line:End..  00:00:00.16");
}

TEST(RunBenchmark, ProgramLevelCountersHoldTheBoundAndTwentyAfterwards) {
  // Stale values on purpose: the run must set its counters itself and not rely on finding them at
  // zero.
  program_level::B1 = 7;
  program_level::Count = 99;
  RecordRun<kPlainProgram>();
  EXPECT_EQ(program_level::B1, kBound);
  EXPECT_EQ(program_level::B2, kBound);
  EXPECT_EQ(program_level::B3, kBound);
  EXPECT_EQ(program_level::B4, kBound);
  EXPECT_EQ(program_level::Count, 20);
}

// A counter that counts what is stored into it: increments (non-zero values) and resets (zero).
struct CountingByte {
  std::uint8_t value = 0;
  long increments = 0;
  long resets = 0;
  // Takes the place of a plain byte counter in the run, so every store passes through here. A
  // store of zero counts as a reset whatever the value was; any other store must be exactly one
  // more than the last.
  CountingByte& operator=(std::uint8_t next) {
    if (next == 0) {
      ++resets;
    } else {
      EXPECT_EQ(next, value + 1) << "a counter only ever goes up by one";
      ++increments;
    }
    value = next;
    return *this;
  }
  operator std::uint8_t() const { return value; }  // NOLINT(google-explicit-constructor)
};

TEST(RunBenchmark, EveryLevelCountsEveryStep) {
  // With a bound of 9 the levels differ clearly: 180 increments of B4, 1620 of B3, 14580 of B2 and
  // 131220 of B1.
  constexpr RunSettings kWide{StampStyle::Plain, CounterStorage::ProgramLevel, false, 9};
  CountingByte B1, B2, B3, B4;
  std::int32_t Count = 0;
  int lines = 0;
  auto sink = [&](const ShortString&) { ++lines; };
  auto after = [] {};
  detail::Run<kWide>(B1, B2, B3, B4, Count, sink, after);
  const long n = kWide.loopBound;
  EXPECT_EQ(B4.increments, 20 * n);
  EXPECT_EQ(B3.increments, 20 * n * n);
  EXPECT_EQ(B2.increments, 20 * n * n * n);
  EXPECT_EQ(B1.increments, 20 * n * n * n * n);
  // B1 is reset once for each step of B2, 20 * 9 * 9 * 9 = 14580 times, plus the one at the start.
  EXPECT_EQ(B1.resets, 1 + 20 * n * n * n) << "set to 0 at the start and before every run of its level";
  EXPECT_EQ(B4.resets, 1 + 20);
  EXPECT_EQ(Count, 20);
  EXPECT_EQ(lines, 22);
}

}  // namespace
}  // namespace rv
