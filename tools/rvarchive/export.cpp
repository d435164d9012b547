#include "export.h"

#include <string_view>

#include "rvreport/format.h"
#include "views.h"

namespace rvarchive {
namespace {

// A cell as spreadsheet programs read it back: quoted where it holds a separator, a quote or a line
// break; a text starting with =, +, - or @ (a formula to them), or with a tab or CR before one,
// kept as text by a leading apostrophe, and quoted.
std::string CsvField(const std::string& text) {
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = formula ? "\"'" : "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string Export::Next(Store& store) {
  // A piece is kept small: each database thread's allocator keeps the most it has once held, so a
  // piece of hundreds of kilobytes, made on each of the threads in turn, grows the server by that
  // much a thread. A piece ends at the first batch of rows that takes it past kPieceBytes.
  constexpr long long kBatch = 16;
  constexpr std::size_t kPieceBytes = 64 * 1024;
  if (finished_) return "";
  std::string text;
  if (!started_)
    text = format_ == Format::Json ? "["
                                   : "id,sha256,name,machine,program,notes,style,median_round_seconds,counted_rounds,"
                                     "binary_sha256,release_version,added_at,processor_vendor,processor_family,"
                                     "processor_model,processor_stepping,processor_microcode,processor_name,system,"
                                     "toolchain,uploaded_by\r\n";
  started_ = true;
  while (!finished_ && text.size() < kPieceBytes) {
    Filter filter;
    filter.limit = kBatch;
    if (given_ > 0) filter.cursor = Filter::Cursor{lastId_, "", false};  // after the last one given
    const std::vector<Result> rows = store.List(filter);
    for (const Result& r : rows) Append(store, r, text);
    if (static_cast<long long>(rows.size()) < kBatch) {
      finished_ = true;
      if (format_ == Format::Json) text += given_ == 0 ? "]\n" : "\n]\n";
    }
  }
  return text;
}

void Export::Append(Store& store, const Result& r, std::string& text) {
  const bool first = given_++ == 0;
  lastId_ = r.id;
  if (format_ == Format::Csv) {
    const auto number = [](const std::optional<int>& n) { return n ? std::to_string(*n) : std::string(); };
    const std::string median = r.medianMilliseconds ? rvreport::Fixed(*r.medianMilliseconds / 1000, 4) : "";
    const Processor& cpu = r.fields.processor;
    text += std::to_string(r.id) + "," + r.sha256 + "," + CsvField(r.name) + "," + CsvField(r.machine) + "," +
            CsvField(r.program) + "," + CsvField(r.notes) + "," + r.style + "," + median + "," +
            std::to_string(r.countedRounds) + "," + r.binarySha256 + "," + CsvField(r.releaseVersion) + "," +
            r.addedAt + "," + CsvField(cpu.vendor) + "," + number(cpu.family) + "," + number(cpu.model) + "," +
            number(cpu.stepping) + "," + CsvField(cpu.microcode) + "," + CsvField(cpu.name) + "," +
            CsvField(r.fields.system) + "," + CsvField(r.fields.toolchain) + "," + CsvField(r.uploadedBy) + "\r\n";
    return;
  }
  // Laid out as the whole array's dump(1) would be: each element one level in.
  text += first ? "\n " : ",\n ";
  for (const char c : ResultJsonWithRounds(store, r).dump(1, ' ', false, nlohmann::json::error_handler_t::replace)) {
    text += c;
    if (c == '\n') text += ' ';
  }
}

}  // namespace rvarchive
