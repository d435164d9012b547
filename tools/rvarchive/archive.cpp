/*
 * Turns a report's raw bytes and the fields sent with it into a result ready to store, or into a
 * refusal that says why not. The checks run from cheap to costly: size, fields and file name come
 * before the parse, and the hash and summary are worked out for accepted reports alone. Reading a
 * stored report back goes through the same parser, but a failure there is thrown rather than
 * returned as a refusal.
 */
#include "archive.h"

#include <algorithm>

#include "rvreport/escape.h"
#include "rvreport/input.h"
#include "store_common.h"
#include "tokens.h"

namespace rvarchive {
namespace {

// The first failing check decides the message and the flag: text that is both badly encoded and
// too long is refused as not UTF-8, with tooLarge false.
std::optional<Refusal> CheckText(const std::string& what, const std::string& text, std::size_t limit, bool lines = false) {
  if (!IsUtf8(text)) return Refusal{what + " is not UTF-8: " + rvreport::Quoted(text), false};
  if (const std::string character = RefusedCharacter(text, lines); !character.empty())
    return Refusal{what + " holds the control or invisible character " + character + ", which no stored text may hold",
                   false};
  // The limit itself is allowed: with a limit of 200, 200 characters pass and 201 are refused.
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

std::optional<Refusal> CheckFields(const Fields& fields) {
  // The machine is the one field that must be given; an empty program is filled in later from the
  // file name.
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
  // Exactly 1048576 bytes still pass. `refusal` is written on failure alone, so callers must go by
  // the returned optional.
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
      // The match is on the wording of rvreport's warning: if that sentence changes there and not
      // here, pooled runs get stored.
      refusal = {warning + ": add each program's report on its own", false};
      return std::nullopt;
    }
  NewResult result;
  result.sha256 = Sha256(raw);
  result.raw = raw;
  result.name = rvreport::ValidUtf8(name);
  result.machine = fields.machine;
  // ValidUtf8 comes after ProgramFromName because the cut there counts bytes and may split a
  // character.
  result.program = fields.program.empty() ? rvreport::ValidUtf8(ProgramFromName(name)) : fields.program;
  result.programFromName = fields.program.empty();
  result.notes = fields.notes;
  result.fields = fields.machineFields;
  result.fields.processor = Identified(result.fields.processor);
  result.binarySha256 = fields.binarySha256;
  result.releaseVersion = fields.releaseVersion;
  // Needs at least one run; the first one's style stands for the whole report.
  result.style = StyleName(report->runs.front().style);
  const rvreport::Summary summary = rvreport::Summarize(*report);
  result.countedRounds = summary.rounds;
  // With no counted rounds the median stays unset instead of taking a figure that no round backs.
  if (summary.rounds > 0) result.medianMilliseconds = summary.median;
  return result;
}

rvreport::Report StoredReport(const std::string& raw, const std::string& name) {
  rvreport::ParseError error;
  // Partial is always true here, since the report may have been accepted with fields.partial set.
  std::optional<rvreport::Report> report = rvreport::ParseReport(raw, name, error, true);
  if (!report) throw StoreError("a stored report no longer reads: " + error.message, false);
  return std::move(*report);
}

std::string ProgramFromName(const std::string& name) {
  std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  const std::size_t dot = base.rfind('.');
  // A leading dot starts no extension: "runs/fast.v2.exe" gives "fast.v2", ".bench" stays whole,
  // and "runs/" leaves nothing and becomes "report".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? std::string("report") : base.substr(0, kMaxProgramCharacters);
}

}  // namespace rvarchive
