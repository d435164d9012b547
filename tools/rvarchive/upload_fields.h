// The fields of an upload, one list: the upload client sends them, the server reads them, and the
// upload form shows them, each from this table, so that a field is named in one place.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "archive.h"

namespace rvarchive {

// A text field of an upload, in the order the form shows them.
struct UploadText {
  const char* name;           // the multipart field's name
  const char* label;          // what the form says of it
  std::size_t maxCharacters;  // given to the browser; 0: the server's checks alone
  bool required;
};
inline constexpr UploadText kUploadTexts[] = {
    {"machine", "Machine the reports ran on", kMaxMachineCharacters, true},
    {"program", "Program (empty: each file's name without its extension)", kMaxProgramCharacters, false},
    {"notes", "Notes", kMaxNotesCharacters, false},
    {"processor",
     "Processor: its name, or vendor=...; family=...; model=...; stepping=...; microcode=...; name=... as rvarchive "
     "show prints it",
     0, false},
    {"system", "System (\"Linux 6.1.0 x86_64, Debian GNU/Linux 12\", \"MS-DOS 6.22\")", kMaxSystemCharacters, false},
    {"toolchain", "Toolchain (\"g++ 12.2.0\")", kMaxSystemCharacters, false},
    {"binary_sha256", "The program file's SHA-256 (sha256sum's 64 hex digits), to tie the result to its binary", 64, false},
};
inline constexpr char kPartialField[] = "partial";  // "1": reports cut short after a round line
inline constexpr char kReportField[] = "report";    // each report a file field of this name
inline constexpr char kTokenField[] = "token";      // the form's token; the API's is its Authorization header

// Each text field's value of `fields`, by the field's name, as the client sends them.
[[nodiscard]] std::map<std::string, std::string> UploadValues(const Fields& fields);

// The fields of an upload whose field of a name has the value `value(name)` (empty where it is not
// sent), or none with `problem` said; `releaseSums` (when given) marks a release's binary.
[[nodiscard]] std::optional<Fields> FieldsOfUpload(const std::function<std::string(const char*)>& value,
                                                   const std::string& releaseSums, std::string& problem);

}  // namespace rvarchive
