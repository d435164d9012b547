// A run-time for testing the core in-process: a clock the test sets and whose readings are counted,
// output and input that do nothing, and run-time errors thrown as exceptions.
#pragma once

#include <cstdint>
#include <string>

#include "runtime.h"
#include "short_string.h"

namespace rv::test {

struct FakeClock {
  rt::TimeOfDay now;
  int readings = 0;
  // Added to the fraction after every reading, carrying into seconds and minutes.
  std::uint16_t stepPerReading = 0;
};

FakeClock& Clock();

struct RunErrorStop {
  std::uint16_t code;
};

inline std::string Text(const ShortString& s) { return {s.data(), s.size()}; }

}  // namespace rv::test
