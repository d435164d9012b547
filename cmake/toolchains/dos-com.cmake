# Real-mode DOS .COM programs with the host g++ in 16-bit freestanding mode; runtime/dos-common/com.ld
# lays them out at offset 100h of one segment.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

include(${CMAKE_CURRENT_LIST_DIR}/../Freestanding16.cmake)
list(JOIN RV_FREESTANDING16_FLAGS " " flags)
set(CMAKE_CXX_FLAGS_INIT "${flags}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -Wl,--nmagic -Wl,--build-id=none -Wl,--no-warn-rwx-segments")

set(RV_PLATFORM dos CACHE STRING "" FORCE)
set(RV_OBJDUMP objdump CACHE STRING "" FORCE)
set(RV_OBJDUMP_FLAGS -M i8086 CACHE STRING "" FORCE)
