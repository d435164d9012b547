// A configuration file of serve's options: "key = value" lines, each key the long option's name
// without "--"; blank lines and lines starting with # are skipped.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rvarchive {

// The options FILE sets, keyed as on the command line ("--listen"); `known` names the options a
// line may set, with their "--". Nothing and `problem` set ("FILE:LINE: ...") when the file cannot
// be read, a line is not "key = value", a key is not known, a key comes twice or has no value.
std::optional<std::map<std::string, std::string>> ReadConfig(const std::string& file,
                                                             const std::vector<std::string>& known,
                                                             std::string& problem);

}  // namespace rvarchive
