// A task that starts RVTEXT16.EXE (from the current folder) beside itself and waits until that task
// has ended: its exit code 42 says that it outlived the other task's end, 43 that the other task
// never ended, 1 that it could not be started.
#include "probe.h"

extern "C" int main() {
  constexpr std::uint16_t kShowNormal = 1;
  constexpr long kYieldsToWait = 10000000;
  const std::uint16_t before = ProbeGetNumTasks();
  if (ProbeWinExec("RVTEXT16.EXE", kShowNormal) < 32) return 1;
  for (long i = 0; i < kYieldsToWait; ++i)
    if (ProbeGetNumTasks() <= before) return 42;
    else ProbeYield();
  return 43;
}
