// Where --svg may draw its chart: never over a report the same command reads, and over an
// existing file only if it is a chart already (or the user forces it), so that a report named
// after --svg by mistake is never lost.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rvreport {

// Why the chart may not be written to `path`, or nothing where it may. `inputs` are the reports
// the command reads ("-" is standard input), each compared by the file it is, so that a link or
// another path to it counts too; `force` lets a file that is not a chart be written over.
[[nodiscard]] std::optional<std::string> ChartTargetProblem(const std::string& path,
                                                            const std::vector<std::string>& inputs, bool force);

}  // namespace rvreport
