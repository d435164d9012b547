// The build settings that set the deliverables apart. Each program fixes them at compile time.
#pragma once

#include <cstdint>

namespace rv {

enum class StampStyle : std::uint8_t {
  Plain,   // unpadded decimal fields, milliseconds: 9:5:3.45
  Padded,  // two characters a field, hundredths: 09:05:03.04
};

enum class CounterStorage : std::uint8_t {
  ProgramLevel,        // static storage; every increment goes through memory
  RunLocalRegisters,   // locals of the run, held in registers
  RunLocalStackFrame,  // locals of the run, held in its stack frame
};

struct RunSettings {
  StampStyle style = StampStyle::Plain;
  CounterStorage storage = CounterStorage::RunLocalRegisters;
  bool checkedArithmetic = false;
  // Steps of every counting level. 255 in every shipped program; tests build the same code smaller.
  std::uint8_t loopBound = 255;
};

}  // namespace rv
