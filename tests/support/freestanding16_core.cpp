// Every run the programs perform, compiled as the real-mode DOS program is compiled. Its objects
// may need nothing but the run-time's functions and the compiler's memcpy and memset: no C++
// library, no heap, no exceptions.
#include "benchmark.h"
#include "every_setting.h"

namespace {

void Sink(const rv::ShortString& line) {
  rv::rt::WriteText(line.data(), line.size());
}

template <unsigned I = 0>
void RunFrom() {
  if constexpr (I < sizeof rv::kEverySetting / sizeof rv::kEverySetting[0]) {
    rv::RunBenchmark<rv::kEverySetting[I]>(Sink, rv::rt::CheckIO);
    RunFrom<I + 1>();
  }
}

}  // namespace

void RunEverySetting() {
  RunFrom();
  rv::rt::ReadLine();
}
