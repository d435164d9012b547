// Times the reference kernels: `kernels ROUNDS [NAME...]` runs each named kernel (all unless
// named) for ROUNDS rounds and prints one line a kernel: its name and every round's milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void kernel_registers();
extern "C" void kernel_memory();
extern "C" void kernel_stack();
extern "C" void kernel_checked();

namespace {

struct Kernel {
  const char* name;
  void (*round)();
};

constexpr Kernel kKernels[] = {{"registers", kernel_registers},
                               {"memory", kernel_memory},
                               {"stack", kernel_stack},
                               {"checked", kernel_checked}};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  for (const Kernel& kernel : kKernels) {
    bool wanted = argc <= 2;
    for (int i = 2; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], kernel.name) == 0;
    if (!wanted) continue;
    std::printf("%s", kernel.name);
    for (int round = 0; round < rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      kernel.round();
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      std::printf(" %.1f", took.count());
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return 0;
}
