/*
 * Describes the running machine from the kernel's and the distribution's own text. ThisMachine
 * gathers the sources and SystemText joins them; a source that cannot be read leaves its part of
 * the result empty and is not an error.
 */
#include "machine.h"

#include <sys/utsname.h>

#include <sstream>

#include "archive.h"
#include "rvreport/escape.h"
#include "rvreport/input.h"
#include "processor.h"

namespace rvarchive {

std::string SystemText(const std::string& sysname, const std::string& release, const std::string& machine,
                       const std::string& osRelease) {
  std::string text = Trimmed(sysname + " " + release + " " + machine);
  std::istringstream lines(osRelease);
  std::string line;
  while (std::getline(lines, line)) {
    // Only a line that begins with the key counts; 12 is the key's length with its =.
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string name = Trimmed(line.substr(12));
    // Quotes are taken off only as a matching pair: "Debian" loses both, a lone quote stays.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
      name = name.substr(1, name.size() - 2);
    if (!name.empty()) text += ", " + name;
  }
  return rvreport::ValidUtf8(text).substr(0, kMaxSystemCharacters);
}

MachineFields ThisMachine() {
  MachineFields fields;
  std::string text, problem;
  if (rvreport::ReadFile("/proc/cpuinfo", text, problem)) fields.processor = ProcessorFromCpuinfo(text);
  utsname names{};
  std::string osRelease;
  // The second path is tried only when the first cannot be read.
  if (!rvreport::ReadFile("/etc/os-release", osRelease, problem)) (void)rvreport::ReadFile("/usr/lib/os-release", osRelease, problem);
  if (uname(&names) == 0) fields.system = SystemText(names.sysname, names.release, names.machine, osRelease);
  return fields;
}

}  // namespace rvarchive
