// The text-mode program: one run at start-up, its report on standard output with an I/O check after
// every line, then a wait for Enter.
#include "benchmark.h"
#include "deliverable.h"
#include "runtime.h"
#include "write_line.h"

int main() {
  rv::RunBenchmark<rv::deliverable::kRunSettings>(rv::WriteLine<rv::deliverable::kCheckAfterText>, rv::rt::CheckIO);
  rv::rt::ReadLine();
  rv::rt::CheckIO();
  return 0;
}
