/*
 * Reads a processor from cpuinfo, option text or a folder name, and turns one into the key that
 * identifies it and the label that shows it. The first two readers only trim their texts;
 * Identified does the finer tidying, and ProcessorKey and ProcessorLabel each run it on a copy, so
 * a Processor can go to them straight from a reader. Failure depends on the source: cpuinfo that
 * names no processor gives an empty Processor, while unreadable option text or another folder name
 * gives nullopt.
 */
#include "processor.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "archive.h"
#include "rvreport/escape.h"

namespace rvarchive {

namespace {

// A decimal number of at most 9 digits.
std::optional<int> Decimal(const std::string& text) {
  // Nine digits at most keep std::stoi in the range of int, so it cannot throw: 999999999 fits.
  // Signs, inner spaces and empty text are refused too.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoi(text);
}

}  // namespace

Processor ProcessorFromCpuinfo(const std::string& cpuinfo) {
  Processor cpu;
  std::istringstream lines(cpuinfo);
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    if (Trimmed(line).empty()) {
      // Blank lines before the first "key: value" line are skipped; the first one after it ends
      // the reading, so later processors do not overwrite the fields.
      if (any) break;  // the first processor's block ends
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Trimmed(line.substr(0, colon)), value = Trimmed(line.substr(colon + 1));
    any = true;
    if (key == "vendor_id") cpu.vendor = value;
    else if (key == "cpu family") cpu.family = Decimal(value);
    else if (key == "model") cpu.model = Decimal(value);
    else if (key == "stepping") cpu.stepping = Decimal(value);
    else if (key == "microcode") cpu.microcode = value;
    else if (key == "model name") cpu.name = value;
  }
  // Numbers without a vendor or a name are dropped as well, so the result is either empty or has
  // at least one of those texts.
  if (cpu.vendor.empty() && cpu.name.empty()) return {};
  // Kept within the stored limits: a kernel's text is not the user's to shorten.
  for (std::string* text : {&cpu.vendor, &cpu.microcode, &cpu.name})
    if (Characters(*text) > kMaxProcessorCharacters) *text = rvreport::ValidUtf8(text->substr(0, kMaxProcessorCharacters));
  return cpu;
}

std::optional<Processor> ProcessorFromText(const std::string& text, std::string& problem) {
  Processor cpu;
  // This path cannot fail: empty text gives a Processor with nothing known, and `problem` is left
  // untouched.
  if (text.find('=') == std::string::npos) {
    cpu.name = Trimmed(text);
    return cpu;
  }
  std::size_t from = 0;
  while (from <= text.size()) {
    // Without a further ';' the end is text.size(), so `from` becomes size + 1 and the loop stops.
    // In "vendor=A; model=1" (17 characters) the pairs end at 8 and 17, and `from` goes 0, 9, 18.
    const std::size_t end = std::min(text.find(';', from), text.size());
    const std::string pair = Trimmed(text.substr(from, end - from));
    from = end + 1;
    if (pair.empty()) continue;
    // Only the first '=' splits the pair, so a value may contain more of them.
    const std::size_t equals = pair.find('=');
    const std::string key = equals == std::string::npos ? pair : Trimmed(pair.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : Trimmed(pair.substr(equals + 1));
    if (equals == std::string::npos) {
      problem = "--processor: " + rvreport::Quoted(pair) + " is not key=value";
      return std::nullopt;
    }
    if (key == "vendor") cpu.vendor = value;
    else if (key == "microcode") cpu.microcode = value;
    else if (key == "name") cpu.name = value;
    else if (key == "family" || key == "model" || key == "stepping") {
      // An empty number is refused ("family="), whereas an empty text such as "vendor=" just
      // leaves that field empty.
      const std::optional<int> number = Decimal(value);
      if (!number) {
        problem = "--processor: " + key + " is a decimal number, not " + rvreport::Quoted(value);
        return std::nullopt;
      }
      (key == "family" ? cpu.family : key == "model" ? cpu.model : cpu.stepping) = number;
    } else {
      problem = "--processor: unknown key " + rvreport::Quoted(key) +
                " (the keys are vendor, family, model, stepping, microcode, name)";
      return std::nullopt;
    }
  }
  return cpu;
}

std::string ProcessorText(const Processor& cpu) {
  std::string text;
  // Unknown fields are left out, key and all, and the separator goes only between pairs. A lone
  // name still comes out as "name=...".
  const auto add = [&](const char* key, const std::string& value) {
    if (!value.empty()) text += (text.empty() ? "" : "; ") + std::string(key) + "=" + value;
  };
  add("vendor", cpu.vendor);
  add("family", cpu.family ? std::to_string(*cpu.family) : "");
  add("model", cpu.model ? std::to_string(*cpu.model) : "");
  add("stepping", cpu.stepping ? std::to_string(*cpu.stepping) : "");
  add("microcode", cpu.microcode);
  add("name", cpu.name);
  return text;
}


namespace {

// Runs of spaces and tabs made one space, the ends trimmed.
std::string Tidied(const std::string& text) {
  std::string tidy;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    // A space is dropped at the start or after another space, so at most one can be left at the
    // end: "  AMD   EPYC " becomes "AMD EPYC ", then "AMD EPYC".
    if (space && (tidy.empty() || tidy.back() == ' ')) continue;
    tidy += space ? ' ' : c;
  }
  if (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
  return tidy;
}

// Family, model and stepping must all be set; both callers check that first.
std::string Numbers(const Processor& cpu) {
  return "family " + std::to_string(*cpu.family) + " model " + std::to_string(*cpu.model) + " stepping " +
         std::to_string(*cpu.stepping);
}

}  // namespace

bool FullyKnown(const Processor& cpu) {
  // The numbers are tested for presence, not value, so stepping 0 counts as known.
  return !cpu.vendor.empty() && cpu.family && cpu.model && cpu.stepping;
}

Processor Identified(Processor cpu) {
  cpu.vendor = Tidied(cpu.vendor);
  cpu.microcode = Tidied(cpu.microcode);
  cpu.name = Tidied(cpu.name);
  // The suffix is built from this processor's own numbers, so a name ending in different ones
  // keeps them. The vendor is not needed here. Texts are tidied first, because the comparison
  // expects single spaces.
  if (cpu.family && cpu.model && cpu.stepping) {
    const std::string suffix = " (" + Numbers(cpu) + ")";
    if (cpu.name.size() > suffix.size() && cpu.name.compare(cpu.name.size() - suffix.size(), suffix.size(), suffix) == 0)
      cpu.name.resize(cpu.name.size() - suffix.size());
  }
  return cpu;
}

std::string ProcessorKey(const Processor& given) {
  const Processor cpu = Identified(given);
  if (FullyKnown(cpu))
    return cpu.vendor + "-family" + std::to_string(*cpu.family) + "-model" + std::to_string(*cpu.model) + "-stepping" +
           std::to_string(*cpu.stepping);
  // One missing number is enough to fall back to the name, so results with the same brand text and
  // incomplete numbers share a key.
  return cpu.name;
}

std::string ProcessorLabel(const Processor& given) {
  const Processor cpu = Identified(given);
  if (!FullyKnown(cpu)) return cpu.name;
  // Identified has already taken matching numbers off the name, so they are not written twice.
  // Without a name the vendor stands in: "AuthenticAMD (family 25 model 1 stepping 1)".
  return (cpu.name.empty() ? cpu.vendor : cpu.name) + " (" + Numbers(cpu) + ")";
}

std::optional<Processor> ProcessorFromSetName(const std::string& folderName) {
  // The whole folder name must match, and \d{1,9} keeps the std::stoi calls below in range.
  static const std::regex kSetName(R"(([A-Za-z0-9_ ]+)-family(\d{1,9})-model(\d{1,9})-stepping(\d{1,9}))");
  std::smatch match;
  if (!std::regex_match(folderName, match, kSetName)) return std::nullopt;
  Processor cpu;
  cpu.vendor = match[1];
  cpu.family = std::stoi(match[2]);
  cpu.model = std::stoi(match[3]);
  cpu.stepping = std::stoi(match[4]);
  return cpu;
}

}  // namespace rvarchive
