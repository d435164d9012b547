// How a command says it failed: a line on standard error, and the exit status it ends with.
#pragma once

#include <cstdio>
#include <string>

namespace rvarchive {

// Prints "rvarchive: PROBLEM" on standard error; returns 2, the exit status of a failure.
inline int Fail(const std::string& problem) {
  std::fprintf(stderr, "rvarchive: %s\n", problem.c_str());
  return 2;
}

}  // namespace rvarchive
