// Clock reading and time stamps: one reading of the local time of day turned into "h:m:s.f".
#pragma once

#include <cstdint>

#include "runtime.h"
#include "settings.h"
#include "short_string.h"

namespace rv {

// Exactly two characters: 48 + (value div 10) taken as a byte, then 48 + (value mod 10). Every value
// it is given (clock fields 0-99, round numbers 1-20) comes out as two decimal digits.
constexpr ShortString TwoDigits(std::uint16_t value) {
  ShortString text;
  text += static_cast<char>(48 + static_cast<std::uint8_t>(value / 10));
  text += static_cast<char>(48 + value % 10);
  return text;
}

namespace detail {

constexpr std::uint32_t kMillisecondsPerDay = std::uint32_t{24} * 60 * 60 * 1000;

// The time value of a reading: milliseconds since midnight. A clock with hundredths gives
// hundredths x 10, so its milliseconds are always a multiple of 10.
constexpr std::uint32_t TimeValue(const rt::TimeOfDay& now) {
  const std::uint32_t seconds = (std::uint32_t{now.hour} * 60 + now.minute) * 60 + now.second;
  return seconds * 1000 + std::uint32_t{now.fraction} * 1000 / now.fractionsPerSecond;
}

}  // namespace detail

// Reads the clock once. Plain style: DateTime holds the reading's time of day, in milliseconds since
// midnight, and the fields are split from it, MSec in milliseconds. Padded style: the fields of the
// reading itself, MSec in hundredths.
template <StampStyle Style>
void GetDateTime(std::uint16_t& Hour, std::uint16_t& Min, std::uint16_t& Sec, std::uint16_t& MSec) {
  rt::TimeOfDay now;
  rt::ReadTimeOfDay(now);
  if constexpr (Style == StampStyle::Plain) {
    const std::uint32_t DateTime = detail::TimeValue(now) % detail::kMillisecondsPerDay;
    MSec = static_cast<std::uint16_t>(DateTime % 1000);
    const std::uint32_t seconds = DateTime / 1000;
    Sec = static_cast<std::uint16_t>(seconds % 60);
    Min = static_cast<std::uint16_t>(seconds / 60 % 60);
    Hour = static_cast<std::uint16_t>(seconds / 3600);
  } else {
    Hour = now.hour;
    Min = now.minute;
    Sec = now.second;
    MSec = static_cast<std::uint16_t>(std::uint32_t{now.fraction} * 100 / now.fractionsPerSecond);
  }
}

// The stamp of one clock reading.
template <StampStyle Style>
ShortString GetTimeStr() {
  std::uint16_t Hour = 0;
  std::uint16_t Min = 0;
  std::uint16_t Sec = 0;
  std::uint16_t MSec = 0;
  GetDateTime<Style>(Hour, Min, Sec, MSec);
  if constexpr (Style == StampStyle::Plain) {
    return IntToStr(Hour) + ":" + IntToStr(Min) + ":" + IntToStr(Sec) + "." + IntToStr(MSec);
  } else {
    return TwoDigits(Hour) + ":" + TwoDigits(Min) + ":" + TwoDigits(Sec) + "." + TwoDigits(MSec);
  }
}

}  // namespace rv
