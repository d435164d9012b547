#include "release.h"

#include <filesystem>
#include <fstream>
#include <regex>

#include "rvreport/escape.h"
#include "rvreport/input.h"
#include "store.h"
#include "tokens.h"

namespace rvarchive {

std::optional<std::string> ReleaseOf(const std::string& sumsPath, const std::string& hash) {
  std::ifstream sums(sumsPath, std::ios::binary);
  if (!sums) throw StoreError(rvreport::Printable(sumsPath) + ": cannot be read", false);
  static const std::regex kVersion(R"(runvell[-_](\d+\.\d+\.\d+))");
  std::string line, version;
  bool found = false;
  // The sums files that this one lists (a release's SHA256SUMS lists PROGRAMS.SHA256SUMS, which
  // lists every program of every bundle): each name and the hash it must have.
  std::vector<std::pair<std::string, std::string>> lists;
  while (std::getline(sums, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (version.empty() && std::regex_search(line, match, kVersion)) version = match[1];
    if (line.size() > 66 && line[64] == ' ') {
      if (line.compare(0, 64, hash) == 0) found = true;
      if (const std::string name = line.substr(66); name.ends_with("SHA256SUMS")) lists.emplace_back(name, line.substr(0, 64));
    }
  }
  // A listed sums file is read beside this one, and only when it is the file listed.
  for (const auto& [name, listedHash] : lists) {
    if (found) break;
    const std::string path = (std::filesystem::path(sumsPath).parent_path() / name).string();
    std::string bytes, problem;
    if (!rvreport::ReadFile(path, bytes, problem))
      throw StoreError(rvreport::Printable(path) + ", which " + rvreport::Printable(sumsPath) +
                           " lists, cannot be read: " + problem + " (it goes beside it)", false);
    if (Sha256(bytes) != listedHash)
      throw StoreError(rvreport::Printable(path) + " is not the file " + rvreport::Printable(sumsPath) +
                           " lists: its SHA-256 differs", false);
    std::istringstream listed(bytes);
    while (std::getline(listed, line))
      if (line.size() > 66 && line.compare(0, 64, hash) == 0 && line[64] == ' ') found = true;
  }
  if (!found) return std::nullopt;
  if (version.empty()) {
    std::smatch match;
    if (std::regex_search(sumsPath, match, kVersion)) version = match[1];
  }
  return version.empty() ? std::string("unknown") : version;
}

}  // namespace rvarchive
