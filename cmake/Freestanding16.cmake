# The one place that says how 16-bit real-mode code is compiled: the host g++ emitting 386 code for
# real mode, with no C++ library, no heap and no exceptions. Used by the dos toolchain and by the
# host build's check of the core.
set(RV_FREESTANDING16_FLAGS
    -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pie -fno-pic -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-tree-loop-distribute-patterns -mno-red-zone -mpreferred-stack-boundary=2)
