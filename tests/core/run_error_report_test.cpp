/*
 * Pins the fixed widths of the report: the code in three decimal digits, then two address words in
 * four upper-case hexadecimal digits each, so 5 becomes 005 and 9 becomes 0009.
 */
#include <gtest/gtest.h>

#include "fake_runtime.h"
#include "run_error_report.h"

namespace rv {
namespace {

TEST(RunErrorReport, FillsTheTemplate) {
  EXPECT_EQ(test::Text(rt::RunErrorReport(0, 0, 0)), "Runtime error 000 at 0000:0000.");
  EXPECT_EQ(test::Text(rt::RunErrorReport(105, 0x1A2B, 0xC3D4)), "Runtime error 105 at 1A2B:C3D4.");
  EXPECT_EQ(test::Text(rt::RunErrorReport(5, 0xFFFF, 0x0100)), "Runtime error 005 at FFFF:0100.");
  EXPECT_EQ(test::Text(rt::RunErrorReport(215, 0, 0x9)), "Runtime error 215 at 0000:0009.");
}

}  // namespace
}  // namespace rv
