// The counting of the programs that keep their counters at program level, with the counters moved
// into the stack frame, as locals of main. The loop check with --storage program must reject this
// program.
#include <cstdint>
#include <cstdio>

#include "benchmark.h"

int main() {
  constexpr rv::RunSettings kProgramLevel{.storage = rv::CounterStorage::ProgramLevel};
  volatile std::uint8_t B1, B2, B3, B4;
  volatile std::int32_t Count = 0;
  do {
    rv::detail::CountRound<kProgramLevel>(B1, B2, B3, B4);
    Count = Count + 1;
    std::printf("%d.\n", static_cast<int>(Count));
  } while (Count != 20);
}
