// The cost of one report line: building its stamp from one clock reading, writing the line and its
// CR LF to standard output, and the I/O check after it, on the Linux run-time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "benchmark.h"
#include "write_line.h"

namespace {

// Standard output goes to `path` while the benchmark runs, and comes back for its results.
class StandardOutputTo {
 public:
  explicit StandardOutputTo(const char* path) : saved_(dup(STDOUT_FILENO)) {
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    close(file);
  }
  ~StandardOutputTo() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  StandardOutputTo(const StandardOutputTo&) = delete;
  StandardOutputTo& operator=(const StandardOutputTo&) = delete;

 private:
  int saved_;
};

template <rv::StampStyle Style, bool CheckAfterText>
void ReportLine(benchmark::State& state, const char* path) {
  const StandardOutputTo output(path);
  std::int32_t Count = 7;
  for (auto _ : state) {
    rv::WriteLine<CheckAfterText>(rv::detail::RoundLabel<Style>(Count) + ".  " + rv::GetTimeStr<Style>());
    rv::rt::CheckIO();
  }
}

void PlainToDevNull(benchmark::State& state) { ReportLine<rv::StampStyle::Plain, false>(state, "/dev/null"); }
void PlainTwoChecksToDevNull(benchmark::State& state) { ReportLine<rv::StampStyle::Plain, true>(state, "/dev/null"); }
void PaddedToDevNull(benchmark::State& state) { ReportLine<rv::StampStyle::Padded, false>(state, "/dev/null"); }
void PlainToAFile(benchmark::State& state) {
  ReportLine<rv::StampStyle::Plain, false>(state, "line_cost_report.txt");
  unlink("line_cost_report.txt");
}

}  // namespace

BENCHMARK(PlainToDevNull);
BENCHMARK(PlainTwoChecksToDevNull);
BENCHMARK(PaddedToDevNull);
BENCHMARK(PlainToAFile);
BENCHMARK_MAIN();
