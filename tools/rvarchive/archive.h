// A report read for the archive: refused for what rvreport refuses and for what the archive
// holds no more of than its limits, or ready to store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "processor.h"
#include "report.h"
#include "store.h"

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

// The first character of `text` no stored text may hold, as "U+0000", or empty: control characters
// but tab (and, where `lines`, line ends), which the two databases keep differently (PostgreSQL
// refuses a NUL) and a terminal obeys; and the invisible ones that let one name pass for another
// (zero-width characters and the bidirectional controls, which reorder what follows them).
[[nodiscard]] std::string RefusedCharacter(const std::string& text, bool lines = false);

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

// Lowercase hex.
[[nodiscard]] std::string Sha256(const std::string& bytes);

// Why a token is refused for work of `needed` scope (unknown, revoked, expired, or an upload token
// asked for an admin's work), or empty when it may do it. An admin token may upload too.
[[nodiscard]] std::string TokenRefusal(const std::optional<Token>& token, Scope needed);

// A new upload token: 32 random bytes in hex, after "rv_".
[[nodiscard]] std::string NewToken();

// The release version a SHA256SUMS file (lines "HASH  NAME") gives `hash`, or none: the hash is
// looked for in the file and in the sums files it lists (PROGRAMS.SHA256SUMS beside it, read only
// when its SHA-256 is the one listed); the version is the one in the file's names
// ("runvell-1.0.0-..."), else the folder the file is in.
[[nodiscard]] std::optional<std::string> ReleaseOf(const std::string& sumsPath, const std::string& hash);

// "Linux 6.1.0-28-amd64 x86_64, Debian GNU/Linux 12 (bookworm)": uname's system, release and
// machine, and os-release's PRETTY_NAME (`osRelease` the file's text) where there is one.
[[nodiscard]] std::string SystemText(const std::string& sysname, const std::string& release, const std::string& machine,
                                     const std::string& osRelease);

// The processor and system of the machine running this (/proc/cpuinfo, uname, /etc/os-release);
// the toolchain is not known here.
[[nodiscard]] MachineFields ThisMachine();

// Characters (code points) in UTF-8 text.
[[nodiscard]] std::size_t Characters(const std::string& text);
[[nodiscard]] bool IsUtf8(const std::string& text);

}  // namespace rvarchive
