// The report of the 16-bit run-times: "Runtime error 000 at 0000:0000." with the error number as
// three decimal digits and the failed check's address as segment:offset in upper-case hexadecimal.
#pragma once

#include <cstdint>

#include "short_string.h"

namespace rv::rt {

constexpr ShortString RunErrorReport(std::uint16_t code, std::uint16_t segment, std::uint16_t offset) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  ShortString report("Runtime error ");
  report += static_cast<char>('0' + code / 100 % 10);
  report += static_cast<char>('0' + code / 10 % 10);
  report += static_cast<char>('0' + code % 10);
  report += " at ";
  for (int shift = 12; shift >= 0; shift -= 4) report += kHexDigits[(segment >> shift) & 0xF];
  report += ':';
  for (int shift = 12; shift >= 0; shift -= 4) report += kHexDigits[(offset >> shift) & 0xF];
  report += '.';
  return report;
}

}  // namespace rv::rt
