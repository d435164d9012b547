// Times a reference kernel: `rvkernels NAME ROUNDS` runs kernel NAME (registers, memory, stack,
// checked, memory_absolute or checked_absolute) for ROUNDS rounds and prints one line a round as it ends: the name, the round and its
// milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void kernel_registers();
extern "C" void kernel_memory();
extern "C" void kernel_stack();
extern "C" void kernel_checked();
extern "C" void kernel_memory_absolute();
extern "C" void kernel_checked_absolute();

namespace {

struct Kernel {
  const char* name;
  void (*round)();
};

constexpr Kernel kKernels[] = {{"registers", kernel_registers},
                               {"memory", kernel_memory},
                               {"stack", kernel_stack},
                               {"checked", kernel_checked},
                               {"memory_absolute", kernel_memory_absolute},
                               {"checked_absolute", kernel_checked_absolute}};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 0;
  for (const Kernel& kernel : kKernels) {
    if (rounds < 1 || std::strcmp(argv[1], kernel.name) != 0) continue;
    for (int round = 1; round <= rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      kernel.round();
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      std::printf("%s %d %.1f\n", kernel.name, round, took.count());
      std::fflush(stdout);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: rvkernels registers|memory|stack|checked|memory_absolute|checked_absolute ROUNDS\n");
  return 2;
}
