#include "views.h"

#include <cmath>
#include <string_view>

#include "archive.h"
#include "compare.h"
#include "format.h"

namespace rvarchive {
namespace {

// A cell as spreadsheet programs read it back: quoted where it holds a separator, a quote or a line
// break; a text starting with =, +, - or @ (a formula to them) kept as text by a leading
// apostrophe, and quoted.
std::string CsvField(const std::string& text) {
  const bool formula = !text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = formula ? "\"'" : "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

nlohmann::json NumberOrNull(const std::optional<int>& number) {
  return number ? nlohmann::json(*number) : nlohmann::json();
}

}  // namespace

std::string MedianText(const Result& result) {
  return result.medianMilliseconds ? rvreport::Fixed(*result.medianMilliseconds / 1000, 3) : std::string("–");
}

std::string ResultLabel(const Result& result) {
  return "#" + std::to_string(result.id) + " " + result.program + " on " + result.machine;
}

nlohmann::json ResultJson(const Result& result) {
  nlohmann::json json = {{"id", result.id},
                         {"sha256", result.sha256},
                         {"name", result.name},
                         {"machine", result.machine},
                         {"program", result.program},
                         {"notes", result.notes},
                         {"style", result.style},
                         {"added_at", result.addedAt},
                         {"counted_rounds", result.countedRounds},
                         {"median_round_seconds", nullptr},
                         {"binary_sha256", result.binarySha256.empty() ? nlohmann::json() : nlohmann::json(result.binarySha256)},
                         {"release_version", result.releaseVersion.empty() ? nlohmann::json() : nlohmann::json(result.releaseVersion)}};
  const Processor& cpu = result.fields.processor;
  json["processor"] = cpu.Known() ? nlohmann::json{{"vendor", TextOrNull(cpu.vendor)},
                                                   {"family", NumberOrNull(cpu.family)},
                                                   {"model", NumberOrNull(cpu.model)},
                                                   {"stepping", NumberOrNull(cpu.stepping)},
                                                   {"microcode", TextOrNull(cpu.microcode)},
                                                   {"name", TextOrNull(cpu.name)}}
                                  : nlohmann::json();
  json["system"] = TextOrNull(result.fields.system);
  json["toolchain"] = TextOrNull(result.fields.toolchain);
  json["uploaded_by"] = TextOrNull(result.uploadedBy);
  if (result.medianMilliseconds) json["median_round_seconds"] = *result.medianMilliseconds / 1000;
  return json;
}

nlohmann::json ResultJsonWithRounds(Store& store, const Result& result) {
  nlohmann::json json = ResultJson(result);
  const std::optional<std::string> raw = store.Raw(result.id);
  const rvreport::Report report = StoredReport(raw.value_or(""), result.name);
  nlohmann::json runs = nlohmann::json::array();
  for (const rvreport::Run& run : report.runs) {
    nlohmann::json rounds = nlohmann::json::array();
    for (const rvreport::Round& round : run.rounds)
      rounds.push_back({{"round", round.number},
                        {"seconds", static_cast<double>(round.milliseconds) / 1000},
                        {"holds_nested_run", round.holdsNestedRun}});
    runs.push_back({{"start_line", run.startLine}, {"depth", run.depth}, {"rounds", rounds}});
  }
  json["runs"] = runs;
  return json;
}

std::string ExportCsv(const std::vector<Result>& results) {
  std::string out =
      "id,sha256,name,machine,program,notes,style,median_round_seconds,counted_rounds,binary_sha256,release_version,"
      "added_at,processor_vendor,processor_family,processor_model,processor_stepping,processor_microcode,"
      "processor_name,system,toolchain,uploaded_by\r\n";
  const auto number = [](const std::optional<int>& n) { return n ? std::to_string(*n) : std::string(); };
  for (const Result& r : results) {
    const std::string median = r.medianMilliseconds ? rvreport::Fixed(*r.medianMilliseconds / 1000, 4) : "";
    const Processor& cpu = r.fields.processor;
    out += std::to_string(r.id) + "," + r.sha256 + "," + CsvField(r.name) + "," + CsvField(r.machine) + "," +
           CsvField(r.program) + "," + CsvField(r.notes) + "," + r.style + "," + median + "," +
           std::to_string(r.countedRounds) + "," + r.binarySha256 + "," + CsvField(r.releaseVersion) + "," + r.addedAt +
           "," + CsvField(cpu.vendor) + "," + number(cpu.family) + "," + number(cpu.model) + "," + number(cpu.stepping) +
           "," + CsvField(cpu.microcode) + "," + CsvField(cpu.name) + "," + CsvField(r.fields.system) + "," +
           CsvField(r.fields.toolchain) + "," + CsvField(r.uploadedBy) + "\r\n";
  }
  return out;
}

ComparisonView Compare(Store& store, const Result& a, const Result& b) {
  std::vector<rvreport::Report> reports;
  reports.push_back(StoredReport(store.Raw(a.id).value_or(""), ResultLabel(a)));
  reports.push_back(StoredReport(store.Raw(b.id).value_or(""), ResultLabel(b)));
  ComparisonView view;
  view.verdict = rvreport::Verdict(reports[1], reports[0], [](const rvreport::Report& r) { return r.name; });
  if (const std::optional<rvreport::Ratio> ratio = rvreport::RatioOf(reports[1], reports[0])) {
    view.ratio = ratio->value;
    if (ratio->interval) {
      view.low = ratio->interval->low;
      if (!std::isinf(ratio->interval->high)) view.high = ratio->interval->high;
      view.distinguishable = !rvreport::HoldsOne(*ratio->interval);
    }
  }
  view.warnings = rvreport::ComparisonWarnings(rvreport::Comparison{reports, 0});
  return view;
}

}  // namespace rvarchive
