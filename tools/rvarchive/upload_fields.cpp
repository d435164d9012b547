/*
 * Turns Fields into named text values for sending, and reads such values back into Fields. The two
 * functions mirror each other over the same names, so a text field added to one needs its line in
 * the other. Reading takes an empty value as not sent, while a processor or hash that does not
 * read refuses the whole upload.
 */
#include "upload_fields.h"

#include <cctype>

#include "release.h"

namespace rvarchive {
namespace {

// A SHA-256 as text: 64 hex digits, lowercase as the archive keeps it; none for any other text.
std::optional<std::string> HashOf(const std::string& text) {
  if (text.size() != 64 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  std::string hash = text;
  for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hash;
}

}  // namespace

// The partial mark and the release version are not among these: the first has its own field name,
// and the second is worked out on reading.
std::map<std::string, std::string> UploadValues(const Fields& fields) {
  return {{"machine", fields.machine},
          {"program", fields.program},
          {"notes", fields.notes},
          {"processor", ProcessorText(fields.machineFields.processor)},
          {"system", fields.machineFields.system},
          {"toolchain", fields.machineFields.toolchain},
          {"binary_sha256", fields.binarySha256}};
}

std::optional<Fields> FieldsOfUpload(const std::function<std::string(const char*)>& value,
                                     const std::string& releaseSums, std::string& problem) {
  Fields fields;
  fields.machine = value("machine");
  fields.program = value("program");
  fields.notes = value("notes");
  fields.partial = value(kPartialField) == "1";
  if (const std::string processor = value("processor"); !processor.empty()) {
    const std::optional<Processor> read = ProcessorFromText(processor, problem);
    if (!read) return std::nullopt;
    fields.machineFields.processor = *read;
  }
  fields.machineFields.system = value("system");
  fields.machineFields.toolchain = value("toolchain");
  if (const std::string binary = value("binary_sha256"); !binary.empty()) {
    const std::optional<std::string> hash = HashOf(binary);
    if (!hash) {
      problem = "binary_sha256 is the program file's SHA-256: 64 hex digits";
      return std::nullopt;
    }
    fields.binarySha256 = *hash;
    // The lookup gets the lowercase hash, not the text as sent. Finding no release leaves the
    // version empty and is no error.
    if (!releaseSums.empty()) fields.releaseVersion = ReleaseOf(releaseSums, *hash).value_or("");
  }
  return fields;
}

}  // namespace rvarchive
