# 16-bit Windows NE executables: the compiler settings of the real-mode DOS toolchain (the host g++
# in 16-bit freestanding mode). runtime/win16/ne.ld lays the program out as one 64 KiB image;
# tools/ne/mkne.py turns the linked ELF into an NE.
include(${CMAKE_CURRENT_LIST_DIR}/dos-com.cmake)
set(RV_PLATFORM win16 CACHE STRING "" FORCE)
