// The boundary between the benchmark and its platform's system. Every target's run-time folder
// implements these functions once; the core and the text front end reach the platform through
// nothing else. The windowed front end has a second boundary beside this one, window/native.h, which
// each windowing system's backend (window/qt/, window/win32/, window/win16/) implements.
//
//   ReadTimeOfDay   the local time of day, one reading
//   WriteText       write characters to standard output, recording an I/O error
//   ReadLine        read and discard one line of standard input, recording an I/O error
//   CheckIO         stop with the recorded I/O error, if there is one
//   RunError        stop with a run-time error
//
// A windowed target implements only the clock: it writes no text and has no failing check.
#pragma once

#include <cstdint>

namespace rv::rt {

// One reading of the clock. `fraction` counts parts of the second in the clock's own unit:
// 1000 per second where the platform has milliseconds, 100 where it has hundredths (DOS).
struct TimeOfDay {
  std::uint8_t hour = 0;    // 0-23
  std::uint8_t minute = 0;  // 0-59
  std::uint8_t second = 0;  // 0-59
  std::uint16_t fraction = 0;
  std::uint16_t fractionsPerSecond = 1000;
};

void ReadTimeOfDay(TimeOfDay& now);

// An error stays recorded until CheckIO sees it, and while it is recorded nothing more is written.
void WriteText(const char* chars, std::uint8_t length);

// Waits for Enter. End of input counts as Enter; input that cannot be read records an I/O error.
void ReadLine();

// If an I/O error has been recorded, stops the program with that number as its run-time error,
// reported at the address CheckIO was called from.
void CheckIO();

// Stops the program with run-time error `code`, reported at the address RunError was called from.
[[noreturn]] void RunError(std::uint16_t code);

}  // namespace rv::rt
