/*
 * Checks that the checked byte and 32-bit additions pass within range and otherwise stop with
 * run-time error 201 or 215, which arrives here as an exception carrying the code.
 */
#include <gtest/gtest.h>

#include <climits>

#include "benchmark.h"
#include "fake_runtime.h"

namespace rv {
namespace {

// Gives the code carried by the stop, or 0 when the step returns normally, so a check that fails
// to fire shows up as 0 against the expected error.
std::uint16_t RunErrorOf(void (*step)()) {
  try {
    step();
  } catch (const test::RunErrorStop& stop) {
    return stop.code;
  }
  return 0;
}

TEST(CheckedArithmetic, IncrementWithinTheByteRangePasses) {
  // Ends at 254, the last byte whose successor still fits.
  for (int value = 0; value < 255; ++value)
    EXPECT_EQ(checked::CheckedIncrement(static_cast<std::uint8_t>(value)), value + 1);
  EXPECT_EQ(checked::CheckedAdd(19, 1), 20);
}

TEST(CheckedArithmetic, FailuresStopWithTheirRunTimeErrors) {
  const struct {
    const char* what;
    void (*step)();
    std::uint16_t error;
  } cases[] = {
      {"byte past 255", [] { checked::CheckedIncrement(255); }, 201},
      {"result 256", [] { checked::RangeCheckedByte(256); }, 201},
      {"result -1", [] { checked::RangeCheckedByte(-1); }, 201},
      {"32-bit overflow", [] { checked::CheckedAdd(INT_MAX, 1); }, 215},
      {"32-bit underflow", [] { checked::CheckedAdd(INT_MIN, -1); }, 215},
  };
  for (const auto& c : cases) EXPECT_EQ(RunErrorOf(c.step), c.error) << c.what;
}

constexpr RunSettings kChecked{StampStyle::Plain, CounterStorage::ProgramLevel, true, 1};

TEST(CheckedArithmetic, RoundCounterOverflowStopsWith215) {
  EXPECT_EQ(RunErrorOf([] {
              // One more round no longer fits in 32 bits.
              std::int32_t count = INT_MAX;
              detail::NextRound<kChecked>(count);
            }),
            215);
}

}  // namespace
}  // namespace rv
