/*
 * Checks the text side of the programs: time stamps, the number conversions under them and the
 * string that holds them. A fake clock is loaded with a chosen reading, and the plain and padded
 * styles are then compared on that same reading. The clock also counts how often it is read, so a
 * stamp put together from several readings would be noticed.
 */
#include <gtest/gtest.h>

#include "clock.h"
#include "fake_runtime.h"

namespace rv {
namespace {

using test::Clock;
using test::Text;

// The parts of a second in which a reading's last field counts.
constexpr std::uint16_t kMs = 1000;
constexpr std::uint16_t kHundredths = 100;

// One reading with both its stamps. Plain writes milliseconds without leading zeros, so 45 ms
// reads .45 and 450 ms reads .450; padded writes whole hundredths, so the same two read .04 and
// .45.
struct StampCase {
  rt::TimeOfDay reading;
  const char* plain;
  const char* padded;
};

// The plain stamp of a clock with hundredths is the one of rvwin16: hundredths x 10 milliseconds.
const StampCase kStampCases[] = {
    {{0, 0, 0, 0, kMs}, "0:0:0.0", "00:00:00.00"},
    {{0, 0, 0, 0, kHundredths}, "0:0:0.0", "00:00:00.00"},
    {{9, 5, 3, 45, kMs}, "9:5:3.45", "09:05:03.04"},
    {{9, 5, 3, 450, kMs}, "9:5:3.450", "09:05:03.45"},
    {{9, 5, 3, 4, kHundredths}, "9:5:3.40", "09:05:03.04"},
    {{12, 30, 15, 47, kHundredths}, "12:30:15.470", "12:30:15.47"},
    {{23, 59, 59, 999, kMs}, "23:59:59.999", "23:59:59.99"},
    {{23, 59, 59, 99, kHundredths}, "23:59:59.990", "23:59:59.99"},
    {{10, 0, 0, 1, kMs}, "10:0:0.1", "10:00:00.00"},
};

TEST(GetTimeStr, PlainAndPaddedStampsOfOneReading) {
  for (const StampCase& c : kStampCases) {
    SCOPED_TRACE(c.plain);
    // Loading the clock also sets its count of readings back to zero, so the 2 below belongs to
    // this case alone.
    Clock() = {c.reading};
    EXPECT_EQ(Text(GetTimeStr<StampStyle::Plain>()), c.plain);
    EXPECT_EQ(Text(GetTimeStr<StampStyle::Padded>()), c.padded);
    EXPECT_EQ(Clock().readings, 2) << "one clock reading per stamp";
  }
}

TEST(GetDateTime, FieldsOfOneReading) {
  Clock() = {{21, 7, 58, 63, kHundredths}};
  // Starting values that no expected field has, so a field left unwritten is noticed.
  std::uint16_t hour = 99, min = 99, sec = 99, msec = 9999;
  GetDateTime<StampStyle::Plain>(hour, min, sec, msec);
  // The plain style scales 63 hundredths to 630 ms, while the padded one below keeps 63.
  EXPECT_EQ((std::vector<int>{hour, min, sec, msec}), (std::vector<int>{21, 7, 58, 630}));
  GetDateTime<StampStyle::Padded>(hour, min, sec, msec);
  EXPECT_EQ((std::vector<int>{hour, min, sec, msec}), (std::vector<int>{21, 7, 58, 63}));
  EXPECT_EQ(Clock().readings, 2);
}

TEST(TwoDigits, DecimalWithLeadingZeroFrom0To99) {
  // The texts written out, value n at index n.
  const char* const expected[] = {
    "00", "01", "02", "03", "04", "05", "06", "07", "08", "09",
    "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
    "20", "21", "22", "23", "24", "25", "26", "27", "28", "29",
    "30", "31", "32", "33", "34", "35", "36", "37", "38", "39",
    "40", "41", "42", "43", "44", "45", "46", "47", "48", "49",
    "50", "51", "52", "53", "54", "55", "56", "57", "58", "59",
    "60", "61", "62", "63", "64", "65", "66", "67", "68", "69",
    "70", "71", "72", "73", "74", "75", "76", "77", "78", "79",
    "80", "81", "82", "83", "84", "85", "86", "87", "88", "89",
    "90", "91", "92", "93", "94", "95", "96", "97", "98", "99",
  };
  // Catches a dropped or doubled entry, which would shift the texts after it.
  static_assert(std::size(expected) == 100);
  for (std::uint16_t value = 0; value < std::size(expected); ++value)
    EXPECT_EQ(Text(TwoDigits(value)), expected[value]) << value;
}

TEST(TwoDigits, HasNoRangeCheckOfItsOwn) {
  // 48 + (100 div 10) is ':', and the quotient is taken as a byte.
  EXPECT_EQ(Text(TwoDigits(100)), ":0");
  // 2565 div 10 is 256, which becomes 0 as a byte, and the remainder is 5.
  EXPECT_EQ(Text(TwoDigits(2565)), "05");
}

TEST(IntToStr, ShortestDecimalForm) {
  // The lowest value is written as a subtraction because 2147483648 does not fit an int.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {20, "20"}, {-15, "-15"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(Text(IntToStr(value)), text);
}

TEST(ShortString, HoldsAtMost255Characters) {
  ShortString s;
  // The last 45 characters are dropped without an error.
  for (int i = 0; i < 300; ++i) s += 'x';
  EXPECT_EQ(s.size(), 255);
  EXPECT_EQ((s + "tail").size(), 255);
  EXPECT_EQ(Text(ShortString("End..  ") + "1:2:3.4"), "End..  1:2:3.4");
}

}  // namespace
}  // namespace rv
