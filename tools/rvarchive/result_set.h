// The project's own result sets (bench/results/): which reports runs.json names, and the
// processor, system and toolchain its sessions recorded for each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive.h"

namespace rvarchive {

struct ResultSetReport {
  std::string path;  // the report file, in the set's folder
  Fields fields;     // program, machine text, processor, system and toolchain, partial
};

// Every row of `folder`/runs.json, in its order, or of every set in a folder of its own under
// `folder` (bench/results: a set a processor), in the order of their names; none and `problem` set
// when a set does not read as one. `machine` is the machine text, {preset} standing for each row's preset;
// empty: the session's processor name and CPU count, and the preset.
[[nodiscard]] std::optional<std::vector<ResultSetReport>> ReadResultSet(const std::string& folder, const std::string& machine,
                                                                        std::string& problem);

}  // namespace rvarchive
