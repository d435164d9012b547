// Times a reference kernel: `rvkernels NAME ROUNDS` runs kernel NAME (registers, memory, stack,
// checked, memory_absolute, checked_absolute or segment) for ROUNDS rounds and prints one line a
// round as it ends: the name, the round and its milliseconds.
#include <asm/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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
extern "C" void kernel_segment();
extern "C" unsigned char segment_counters[64];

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
                               {"checked_absolute", kernel_checked_absolute},
                               {"segment", kernel_segment}};

// The segment kernel's counters are GS:0 to GS:3; GS's base is this process's own to set.
bool SetSegmentBase() {
  return syscall(SYS_arch_prctl, ARCH_SET_GS, reinterpret_cast<unsigned long>(segment_counters)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 0;
  for (const Kernel& kernel : kKernels) {
    if (rounds < 1 || std::strcmp(argv[1], kernel.name) != 0) continue;
    if (kernel.round == kernel_segment && !SetSegmentBase()) {
      std::perror("rvkernels: arch_prctl(ARCH_SET_GS)");
      return 1;
    }
    for (int round = 1; round <= rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      kernel.round();
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      std::printf("%s %d %.1f\n", kernel.name, round, took.count());
      std::fflush(stdout);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: rvkernels registers|memory|stack|checked|memory_absolute|checked_absolute|segment ROUNDS\n");
  return 2;
}
