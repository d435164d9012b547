#include "archive.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "escape.h"
#include "input.h"
#include "store_common.h"

namespace rvarchive {
namespace {

std::optional<Refusal> CheckText(const std::string& what, const std::string& text, std::size_t limit, bool lines = false) {
  if (!IsUtf8(text)) return Refusal{what + " is not UTF-8: " + rvreport::Quoted(text), false};
  if (const std::string character = RefusedCharacter(text, lines); !character.empty())
    return Refusal{what + " holds the control or invisible character " + character + ", which no stored text may hold",
                   false};
  if (Characters(text) > limit)
    return Refusal{what + " is " + std::to_string(Characters(text)) + " characters long; the limit is " +
                       std::to_string(limit) + " characters",
                   true};
  return std::nullopt;
}

const char* StyleName(rvreport::Style style) {
  return style == rvreport::Style::Padded ? "padded" : "plain";
}

}  // namespace

std::string RefusedCharacter(const std::string& text, bool lines) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t size = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned code = size == 1 ? c : c & (0xFFu >> (size + 1));
    for (std::size_t k = 1; k < size && i + k < text.size(); ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    i += size;
    const bool control = (code < 0x20 && code != '\t' && !(lines && (code == '\n' || code == '\r'))) ||
                         (code >= 0x7F && code < 0xA0);
    const bool invisible = (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
                           (code >= 0x2060 && code <= 0x2064) || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
    if (control || invisible) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", code);
      return name;
    }
  }
  return "";
}

bool IsUtf8(const std::string& text) {
  return rvreport::ValidUtf8(text) == text;
}

std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

std::optional<Refusal> CheckFields(const Fields& fields) {
  if (fields.machine.empty()) return Refusal{"the machine is not given: say what the report was run on", false};
  if (auto refused = CheckText("the machine text", fields.machine, kMaxMachineCharacters)) return refused;
  if (auto refused = CheckText("the program name", fields.program, kMaxProgramCharacters)) return refused;
  if (auto refused = CheckText("the notes", fields.notes, kMaxNotesCharacters, true)) return refused;
  const MachineFields& m = fields.machineFields;
  if (auto refused = CheckText("the system text", m.system, kMaxSystemCharacters)) return refused;
  if (auto refused = CheckText("the toolchain text", m.toolchain, kMaxSystemCharacters)) return refused;
  if (auto refused = CheckText("the processor's vendor", m.processor.vendor, kMaxProcessorCharacters)) return refused;
  if (auto refused = CheckText("the processor's microcode", m.processor.microcode, kMaxProcessorCharacters)) return refused;
  if (auto refused = CheckText("the processor's name", m.processor.name, kMaxProcessorCharacters)) return refused;
  return std::nullopt;
}

std::optional<NewResult> ReadForArchive(const std::string& raw, const std::string& name, const Fields& fields,
                                        Refusal& refusal) {
  if (raw.size() > kMaxReportBytes) {
    refusal = {rvreport::Printable(name) + ": larger than " + rvreport::SizeText(kMaxReportBytes) +
                   ", the most rvarchive stores of one report",
               true};
    return std::nullopt;
  }
  if (auto refused = CheckFields(fields)) {
    refusal = *refused;
    return std::nullopt;
  }
  if (const std::string character = RefusedCharacter(name, false); !character.empty()) {
    refusal = {"the report's file name " + rvreport::Printable(name) + " holds the control or invisible character " +
                   character + ", which no stored text may hold",
               false};
    return std::nullopt;
  }
  rvreport::ParseError error;
  const std::optional<rvreport::Report> report = rvreport::ParseReport(raw, name, error, fields.partial);
  if (!report) {
    refusal = {error.message, false};
    return std::nullopt;
  }
  // A result is one program's runs: rvreport warns of pooled runs, the archive refuses them.
  for (const std::string& warning : report->warnings)
    if (warning.find("the report's figures pool them") != std::string::npos) {
      refusal = {warning + ": add each program's report on its own", false};
      return std::nullopt;
    }
  NewResult result;
  result.sha256 = Sha256(raw);
  result.raw = raw;
  result.name = rvreport::ValidUtf8(name);
  result.machine = fields.machine;
  result.program = fields.program.empty() ? rvreport::ValidUtf8(ProgramFromName(name)) : fields.program;
  result.programFromName = fields.program.empty();
  result.notes = fields.notes;
  result.fields = fields.machineFields;
  result.fields.processor = Identified(result.fields.processor);
  result.binarySha256 = fields.binarySha256;
  result.releaseVersion = fields.releaseVersion;
  result.style = StyleName(report->runs.front().style);
  const rvreport::Summary summary = rvreport::Summarize(*report);
  result.countedRounds = summary.rounds;
  if (summary.rounds > 0) result.medianMilliseconds = summary.median;
  return result;
}

rvreport::Report StoredReport(const std::string& raw, const std::string& name) {
  rvreport::ParseError error;
  std::optional<rvreport::Report> report = rvreport::ParseReport(raw, name, error, true);
  if (!report) throw StoreError("a stored report no longer reads: " + error.message, false);
  return std::move(*report);
}

namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string SystemText(const std::string& sysname, const std::string& release, const std::string& machine,
                       const std::string& osRelease) {
  std::string text = Trimmed(sysname + " " + release + " " + machine);
  std::istringstream lines(osRelease);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string name = Trimmed(line.substr(12));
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
  if (!rvreport::ReadFile("/etc/os-release", osRelease, problem)) (void)rvreport::ReadFile("/usr/lib/os-release", osRelease, problem);
  if (uname(&names) == 0) fields.system = SystemText(names.sysname, names.release, names.machine, osRelease);
  return fields;
}

std::string ProgramFromName(const std::string& name) {
  std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? std::string("report") : base.substr(0, kMaxProgramCharacters);
}

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw StoreError("no random bytes for a token", false);
  return "rv_" + Sha256(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string TokenRefusal(const std::optional<Token>& token, Scope needed) {
  if (!token || token->revoked) return "the token is not valid: unknown or revoked";
  if (!token->expiresAt.empty() && token->expiresAt <= NowText()) return "the token expired at " + token->expiresAt;
  if (needed == Scope::Admin && token->scope != Scope::Admin)
    return "the token " + rvreport::Quoted(token->name) + " may upload only: this needs an admin token (token add NAME --scope admin)";
  return "";
}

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
