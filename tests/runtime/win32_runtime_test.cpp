// The Win32 run-time's conversions, which need no Windows to run.
#include "win32_runtime.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace rv::rt {
namespace {

TEST(Win32FractionOfMilliseconds, TruncatesToAnyUnit) {
  struct Case {
    std::uint16_t milliseconds, fractionsPerSecond, fraction;
  };
  const Case cases[] = {
      {999, 1000, 999}, {999, 100, 99}, {9, 100, 0},    {0, 100, 0},        {500, 1, 0},
      {999, 1, 0},      {999, 18, 17},  {1, 10000, 10}, {999, 10000, 9990}, {999, 65535, 65469},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FractionOfMilliseconds(c.milliseconds, c.fractionsPerSecond), c.fraction)
        << c.milliseconds << " ms in 1/" << c.fractionsPerSecond << " s";
  }
}

TEST(Win32FractionOfMilliseconds, StaysBelowOneSecondAndNeverGoesBack) {
  const std::uint16_t units[] = {1, 3, 100, 1000, 1024, 10000, 65535};
  for (const std::uint16_t unit : units) {
    std::uint16_t previous = 0;
    for (std::uint16_t ms = 0; ms < 1000; ++ms) {
      const std::uint16_t fraction = FractionOfMilliseconds(ms, unit);
      ASSERT_LT(fraction, unit) << ms << " ms in 1/" << unit << " s";
      ASSERT_GE(fraction, previous) << ms << " ms in 1/" << unit << " s";
      previous = fraction;
    }
  }
}

TEST(Win32IOErrorNumber, AFailureIsNeverNumberedZero) {
  struct Case {
    std::uint32_t windowsError;
    std::uint16_t fault, number;
  };
  const Case cases[] = {
      {112, kWriteFault, 112},               // disk full: the Windows number itself
      {233, kWriteFault, 233},               // no process at the other end of the pipe
      {0xFFFF, kReadFault, 0xFFFF},          // the largest number that fits
      {0, kWriteFault, kWriteFault},         // a failure with no error set
      {0x10000, kWriteFault, kWriteFault},   // low 16 bits 0
      {0x80070000, kReadFault, kReadFault},  // low 16 bits 0
      {0x10005, kWriteFault, kWriteFault},   // would read as 5, access denied
  };
  for (const Case& c : cases) EXPECT_EQ(IOErrorNumber(c.windowsError, c.fault), c.number) << std::hex << c.windowsError;
}

}  // namespace
}  // namespace rv::rt
