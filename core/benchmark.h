// The benchmark run: a start line, twenty rounds of four nested counting loops with a line after
// each, and an end line. The front end supplies where lines go and what happens after each one.
#pragma once

#include <cstdint>

#include "clock.h"
#include "runtime.h"
#include "settings.h"
#include "short_string.h"

namespace rv {

inline constexpr std::int32_t kRounds = 20;

// The fixed texts of the report lines: the start line's and the end line's before their stamps,
// and the one between a round's label and its stamp.
inline constexpr char kStartText[] = "Start ....  ";
inline constexpr char kRoundText[] = ".  ";
inline constexpr char kEndText[] = "End..  ";

// Counters of the builds that keep them at program level, in static storage: every increment goes
// through memory.
namespace program_level {
inline volatile std::uint8_t B1, B2, B3, B4;
inline volatile std::int32_t Count;
}  // namespace program_level

// Checked arithmetic: an increment is a 32-bit addition checked for overflow (run-time error 215)
// whose result must lie within 0..255 before it is stored (run-time error 201).
namespace checked {

inline constexpr std::uint16_t kRangeCheckError = 201;
inline constexpr std::uint16_t kOverflowError = 215;

// The addition checked for overflow, made in asm as one addl and its overflow flag: a compiler
// left to itself may add 1 with incl (clang does), about 4 % slower a step than the kernel's and
// g++'s addl on the processor measured. Its result is opaque to the compiler, so neither
// this check nor the range check after it can be proved never to fail and deleted.
[[gnu::always_inline]] inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
  bool overflowed = false;
  asm("addl %2, %0" : "+r"(a), "=@cco"(overflowed) : "ir"(b) : "cc");
  if (overflowed) rt::RunError(kOverflowError);
  return a;
}

// One unsigned comparison with 255 covers both ends of the range. Made in asm so that no compiler
// turns it into a comparison with 256 or merges it into the comparison after the store.
[[gnu::always_inline]] inline std::uint8_t RangeCheckedByte(std::int32_t value) {
  bool outside = false;
  asm("cmpl $255, %1" : "=@cca"(outside) : "r"(value) : "cc");
  if (outside) rt::RunError(kRangeCheckError);
  return static_cast<std::uint8_t>(value);
}

[[gnu::always_inline]] inline std::uint8_t CheckedIncrement(std::uint8_t counter) {
  return RangeCheckedByte(CheckedAdd(counter, 1));
}

}  // namespace checked

namespace detail {

// Tells the compiler the register holding `value` may have changed, so no increment or comparison
// can be computed in advance, merged or removed. Emits no instruction.
template <class T>
[[gnu::always_inline]] inline void KeepInRegister(T& value) {
  asm volatile("" : "+r"(value));
}

// A counter byte in memory: one read-modify-write of the byte (incb), then the comparison made on the
// byte in memory (cmpb), as a hand-written loop counts. True while the level goes on.
[[gnu::always_inline]] inline bool AddOneInMemory(volatile std::uint8_t& counter, std::uint8_t bound) {
  bool goesOn = false;
  asm volatile("incb %0\n\tcmpb %2, %0" : "+m"(counter), "=@ccne"(goesOn) : "iq"(bound) : "cc");
  return goesOn;
}

// Any other counter type, such as a test's instrumented counter.
template <class Counter>
[[gnu::always_inline]] inline bool AddOneInMemory(Counter& counter, std::uint8_t bound) {
  counter = static_cast<std::uint8_t>(counter + 1);
  return counter != bound;
}

// The comparison of a counter byte just stored with the bound, made on the byte in memory (cmpb),
// as a hand-written loop makes it. Left to themselves, compilers read a volatile byte back into a
// register and compare that: one instruction more a step, about 3 % slower on the processor
// measured. True while the level goes on.
[[gnu::always_inline]] inline bool DiffersInMemory(volatile std::uint8_t& counter, std::uint8_t bound) {
  bool differs = false;
  asm volatile("cmpb %2, %1" : "=@ccne"(differs) : "m"(counter), "iq"(bound) : "cc");
  return differs;
}

template <class Counter>
[[gnu::always_inline]] inline bool DiffersInMemory(Counter& counter, std::uint8_t bound) {
  return counter != bound;
}

// One step of a level: add one to its counter, then compare the 8-bit value with the bound. True
// while the level goes on.
template <RunSettings S, class Counter>
[[gnu::always_inline]] inline bool Step(Counter& counter) {
  if constexpr (S.checkedArithmetic) {
    counter = checked::CheckedIncrement(counter);
    return DiffersInMemory(counter, S.loopBound);
  } else if constexpr (S.storage == CounterStorage::RunLocalRegisters) {
    counter = static_cast<std::uint8_t>(counter + 1);
    KeepInRegister(counter);
    return counter != S.loopBound;
  } else {
    return AddOneInMemory(counter, S.loopBound);
  }
}

template <RunSettings S, class RoundCounter>
[[gnu::always_inline]] inline void NextRound(RoundCounter& Count) {
  if constexpr (S.checkedArithmetic) {
    Count = checked::CheckedAdd(Count, 1);
  } else {
    Count = Count + 1;
  }
}

// One round: 255 x 255 x 255 x 255 increments of B1, each followed by its comparison. Every level
// counts 1..255 and compares after the increment, so no counter ever wraps.
template <RunSettings S, class Counter>
[[gnu::always_inline]] inline void CountRound(Counter& B1, Counter& B2, Counter& B3, Counter& B4) {
  B4 = 0;
  do {
    B3 = 0;
    do {
      B2 = 0;
      do {
        B1 = 0;
        while (Step<S>(B1)) {
        }
      } while (Step<S>(B2));
    } while (Step<S>(B3));
  } while (Step<S>(B4));
}

template <StampStyle Style>
ShortString RoundLabel(std::int32_t Count) {
  if constexpr (Style == StampStyle::Plain) {
    return IntToStr(Count);
  } else {
    return TwoDigits(static_cast<std::uint16_t>(Count));
  }
}

// The texts of the lines, each built out of line: the round loop stays one block closed by its test
// on Count, which every compiler then places after the counting loops, and the run's own frame holds
// no more than the line it hands on. A text built in place would keep its pieces there too, and a
// click during a run nests a whole run on that frame.
template <RunSettings S>
[[gnu::noinline]] ShortString StartLine() {
  return ShortString(kStartText) + GetTimeStr<S.style>();
}

template <RunSettings S>
[[gnu::noinline]] ShortString RoundLine(std::int32_t Count) {
  return RoundLabel<S.style>(Count) + kRoundText + GetTimeStr<S.style>();
}

template <RunSettings S>
[[gnu::noinline]] ShortString EndLine() {
  return ShortString(kEndText) + GetTimeStr<S.style>();
}

template <RunSettings S, class Counter, class RoundCounter, class LineSink, class AfterLine>
[[gnu::always_inline]] inline void Run(Counter& B1, Counter& B2, Counter& B3, Counter& B4, RoundCounter& Count,
                                       LineSink& sink, AfterLine& afterLine) {
  B1 = 0;
  B2 = 0;
  B3 = 0;
  B4 = 0;
  Count = 0;
  sink(StartLine<S>());
  afterLine();
  do {
    CountRound<S>(B1, B2, B3, B4);
    NextRound<S>(Count);
    // The test comes after the round line: exactly 20 rounds, and the first always runs.
    sink(RoundLine<S>(Count));
    afterLine();
  } while (Count != kRounds);
  sink(EndLine<S>());
  afterLine();
}

}  // namespace detail

// Performs one complete run: 22 lines, each handed to `sink` as a ShortString without a line end,
// each followed by one call of `afterLine`. Inlined, so that the caller performs the run itself and
// run-local counters are locals of the caller's own frame.
template <RunSettings S, class LineSink, class AfterLine>
[[gnu::always_inline]] inline void RunBenchmark(LineSink&& sink, AfterLine&& afterLine) {
  static_assert(S.loopBound >= 1, "every level counts at least one step");
  if constexpr (S.storage == CounterStorage::ProgramLevel) {
    detail::Run<S>(program_level::B1, program_level::B2, program_level::B3, program_level::B4, program_level::Count,
                   sink, afterLine);
  } else if constexpr (S.storage == CounterStorage::RunLocalStackFrame) {
    volatile std::uint8_t B1, B2, B3, B4;
    volatile std::int32_t Count;
    detail::Run<S>(B1, B2, B3, B4, Count, sink, afterLine);
  } else {
    std::uint8_t B1, B2, B3, B4;
    std::int32_t Count;
    detail::Run<S>(B1, B2, B3, B4, Count, sink, afterLine);
  }
}

}  // namespace rv
