// The text-mode program: one run at start-up, its report on standard output with an I/O check after
// every line, then a wait for Enter.
#include "benchmark.h"
#include "deliverable.h"
#include "runtime.h"

namespace {

using rv::deliverable::kCheckAfterText;

void WriteLine(const rv::ShortString& line) {
  rv::rt::WriteText(line.data(), line.size());
  if constexpr (kCheckAfterText) rv::rt::CheckIO();
  rv::rt::WriteText("\r\n", 2);
}

}  // namespace

int main() {
  rv::RunBenchmark<rv::deliverable::kRunSettings>(WriteLine, rv::rt::CheckIO);
  rv::rt::ReadLine();
  rv::rt::CheckIO();
  return 0;
}
