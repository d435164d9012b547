// Too big for a .COM program, for the test that the linker script refuses it: an image larger than
// a .COM file may be, or a bss that leaves the stack no room. Built only by that test.
#include <cstdint>

#ifdef RV_OVERSIZED_BSS
volatile std::uint8_t filler[0xF800];
#else
volatile std::uint8_t filler[0xFF00] = {1};
#endif

int main() { return filler[0]; }
