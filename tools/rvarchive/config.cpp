/*
 * Reads the whole file, then walks it line by line, turning a KEY = VALUE line into a map entry
 * under "--KEY". The first line that breaks a rule ends the walk with its number in `problem`, so
 * a caller gets the complete map or nothing.
 */
#include "config.h"

#include <algorithm>

#include "rvreport/escape.h"
#include "rvreport/input.h"
#include "text.h"

namespace rvarchive {

std::optional<std::map<std::string, std::string>> ReadConfig(const std::string& file,
                                                             const std::vector<std::string>& known,
                                                             std::string& problem) {
  std::string text;
  if (!rvreport::ReadFile(file, text, problem)) {
    problem = rvreport::Printable(file) + ": cannot be read: " + problem;
    return std::nullopt;
  }
  std::map<std::string, std::string> options;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    // A last line without a newline ends at the text's size; `at` then lands one past it, which
    // ends the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = Trimmed(text.substr(at, end - at));
    at = end + 1;
    // Counted before blank lines and comments are skipped, so that the number is the one an editor
    // shows.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = rvreport::Printable(file) + ":" + std::to_string(number) + ": ";
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      problem = where + rvreport::Quoted(line) + " is not KEY = VALUE";
      return std::nullopt;
    }
    const std::string key = Trimmed(line.substr(0, equals));
    // The first = splits the line: "log = a=b" sets log to "a=b".
    const std::string value = Trimmed(line.substr(equals + 1));
    const std::string option = "--" + key;
    if (key.empty() || std::find(known.begin(), known.end(), option) == known.end()) {
      std::string names;
      // Drops the two dashes, so a name in `known` needs at least those two characters: substr
      // throws on a shorter one.
      for (const std::string& name : known) names += (names.empty() ? "" : ", ") + name.substr(2);
      problem = where + "unknown key " + rvreport::Quoted(key) + " (the keys: " + names + ")";
      return std::nullopt;
    }
    if (value.empty()) {
      problem = where + key + " has no value";
      return std::nullopt;
    }
    if (!options.emplace(option, value).second) {
      problem = where + key + " is set twice";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace rvarchive
