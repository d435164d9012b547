# Protected-mode DOS programs: compiled and laid out as the real-mode .COM programs are, with a
# DPMI stub and host of the project's own (runtime/dpmi/). Line information stays in the linked
# ELF files, so that addr2line names the line of a reported offset; the .COM holds none.
include(${CMAKE_CURRENT_LIST_DIR}/dos-com.cmake)
string(APPEND CMAKE_CXX_FLAGS_INIT " -g")
set(RV_PLATFORM dpmi CACHE STRING "" FORCE)
