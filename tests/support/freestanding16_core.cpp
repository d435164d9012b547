// Every run the programs perform, compiled as the real-mode DOS program is compiled. Its objects
// may need nothing but the run-time's functions and the compiler's memcpy and memset: no C++
// library, no heap, no exceptions.
#include "benchmark.h"

namespace {

void Sink(const rv::ShortString& line) { rv::rt::WriteText(line.data(), line.size()); }

template <rv::RunSettings S>
void Run() {
  rv::RunBenchmark<S>(Sink, rv::rt::CheckIO);
}

}  // namespace

void RunEverySetting() {
  using rv::CounterStorage;
  using rv::StampStyle;
  Run<rv::RunSettings{StampStyle::Plain, CounterStorage::RunLocalRegisters, false}>();
  Run<rv::RunSettings{StampStyle::Plain, CounterStorage::RunLocalStackFrame, false}>();
  Run<rv::RunSettings{StampStyle::Plain, CounterStorage::ProgramLevel, true}>();
  Run<rv::RunSettings{StampStyle::Plain, CounterStorage::ProgramLevel, false}>();
  Run<rv::RunSettings{StampStyle::Padded, CounterStorage::ProgramLevel, false}>();
  rv::rt::ReadLine();
}
