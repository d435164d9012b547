// A report read for the archive: refused for what rvreport refuses and for what the archive
// holds no more of than its limits, or ready to store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "processor.h"
#include "rvreport/report.h"
#include "store.h"
#include "text.h"

namespace rvarchive {

inline constexpr std::size_t kMaxReportBytes = std::size_t{1} << 20;  // 1 MiB
inline constexpr std::size_t kMaxMachineCharacters = 200;
inline constexpr std::size_t kMaxProgramCharacters = 200;
inline constexpr std::size_t kMaxNotesCharacters = 2000;
inline constexpr std::size_t kMaxReportsARequest = 100;

// What comes with a report: who ran it where.
struct Fields {
  std::string machine, program, notes;
  MachineFields machineFields;
  std::string binarySha256, releaseVersion;
  bool partial = false;  // take a report cut short after a round line, as rvreport --partial does
};

struct Refusal {
  std::string message;
  bool tooLarge = false;  // a limit passed, as opposed to a report that is not whole
};

// What add and upload say of a report stored before with other fields than those sent again.
inline constexpr char kFieldsNotTaken[] = "stored before with other fields: the stored ones are kept, these were not taken";

inline constexpr std::size_t kMaxSystemCharacters = 200;  // the system's and the toolchain's text, each
inline constexpr std::size_t kMaxProcessorCharacters = 200;  // the vendor's, microcode's and name's, each

// Checks the fields alone: the machine given, each text UTF-8 and within its limit.
[[nodiscard]] std::optional<Refusal> CheckFields(const Fields& fields);

// The report `raw` named `name` read as rvreport reads it; a report of several programs (runs of
// different styles, or medians far apart) is refused with rvreport's warning.
[[nodiscard]] std::optional<NewResult> ReadForArchive(const std::string& raw, const std::string& name,
                                                      const Fields& fields, Refusal& refusal);

// The report of a stored result, read again from its raw text.
[[nodiscard]] rvreport::Report StoredReport(const std::string& raw, const std::string& name);

// The program a file's name says: its name without folders and extension.
[[nodiscard]] std::string ProgramFromName(const std::string& name);

}  // namespace rvarchive
