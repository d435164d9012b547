// The machine a command runs on: its processor and system as a result records them.
#pragma once

#include <string>

#include "store.h"

namespace rvarchive {

// "Linux 6.1.0-28-amd64 x86_64, Debian GNU/Linux 12 (bookworm)": uname's system, release and
// machine, and os-release's PRETTY_NAME (`osRelease` the file's text) where there is one.
[[nodiscard]] std::string SystemText(const std::string& sysname, const std::string& release, const std::string& machine,
                                     const std::string& osRelease);

// The processor and system of the machine running this (/proc/cpuinfo, uname, /etc/os-release);
// the toolchain is not known here.
[[nodiscard]] MachineFields ThisMachine();

}  // namespace rvarchive
