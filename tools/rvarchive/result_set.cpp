#include "result_set.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "processor.h"

namespace rvarchive {
namespace {

std::string TextOf(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<int> NumberOf(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number_integer() ? std::optional<int>(found->get<int>()) : std::nullopt;
}

// The processor a session's machine records: bench/'s full record, or the model name alone where
// an older session kept no more.
Processor ProcessorOf(const nlohmann::json& machine) {
  Processor processor;
  if (const auto record = machine.find("processor"); record != machine.end() && record->is_object()) {
    processor.vendor = TextOf(*record, "vendor");
    processor.family = NumberOf(*record, "family");
    processor.model = NumberOf(*record, "model");
    processor.stepping = NumberOf(*record, "stepping");
    processor.microcode = TextOf(*record, "microcode");
    processor.name = TextOf(*record, "model_name");
  }
  if (processor.name.empty()) processor.name = TextOf(machine, "model");
  return Identified(processor);
}

// A set is one processor by construction: bench/run writes a session into the folder of the
// processor it ran on. The set's processor is the one its sessions fully record (the newest's
// fields), which the folder's name, where it is a set's name, must agree with; else the one the
// folder is named for. None and `problem` set when sessions record two chips.
std::optional<Processor> SetProcessor(const std::filesystem::path& folder, const nlohmann::json& sessions,
                                      std::string& problem) {
  std::optional<Processor> recorded;
  std::string name;
  for (const nlohmann::json& session : sessions) {
    if (!session.contains("machine")) continue;
    const Processor each = ProcessorOf(session["machine"]);
    if (name.empty()) name = each.name;
    if (!FullyKnown(each)) continue;
    if (recorded && ProcessorKey(*recorded) != ProcessorKey(each)) {
      problem = (folder / "runs.json").string() + ": its sessions ran on two processors (" + ProcessorKey(*recorded) +
                " and " + ProcessorKey(each) + "); a set holds one";
      return std::nullopt;
    }
    recorded = each;
  }
  const std::optional<Processor> named = ProcessorFromSetName(folder.filename().string());
  if (recorded && named && ProcessorKey(*recorded) != ProcessorKey(*named)) {
    problem = (folder / "runs.json").string() + ": its sessions ran on " + ProcessorKey(*recorded) +
              ", not the processor its folder is named for";
    return std::nullopt;
  }
  if (recorded) return recorded;
  if (!named) return Processor{};
  Processor cpu = *named;
  cpu.name = name;
  return Identified(cpu);
}

// The system a row ran on: the session's, under Wine or DOSBox as the row says.
std::string SystemOf(const std::string& runsOn, const nlohmann::json& machine, const nlohmann::json& versions) {
  const std::string system = TextOf(machine, "system");
  std::string under;
  if (runsOn == "wine") under = TextOf(versions, "wine");
  if (runsOn == "dosbox") {
    under = TextOf(versions, "dosbox");
    under = under.substr(0, under.find(','));  // its copyright left out
  }
  return under.empty() ? system : under + " on " + system;
}

// The compiler a row's programs were built with: the session's version of the row's "compiler"
// (its preset's in CMakePresets.json, which bench/run writes into each row). A row written
// before rows named theirs is read by the presets' compilers of then: clang for host-clang,
// mingw-w64 for win32, the host g++ (some in 16-bit freestanding mode) for the rest.
std::string ToolchainOf(const nlohmann::json& row, const nlohmann::json& versions) {
  const std::string compiler = TextOf(row, "compiler");
  if (!compiler.empty()) return TextOf(versions, compiler.c_str());
  const std::string preset = TextOf(row, "preset");
  if (preset == "host-clang") return TextOf(versions, "clang++");
  if (preset == "win32") return TextOf(versions, "mingw-w64");
  return TextOf(versions, "g++");
}

std::optional<std::vector<ResultSetReport>> ReadOneSet(const std::filesystem::path& folder, const std::string& machine,
                                                       std::string& problem);

}  // namespace

std::optional<std::vector<ResultSetReport>> ReadResultSet(const std::string& folder, const std::string& machine,
                                                          std::string& problem) {
  const std::filesystem::path runsPath = std::filesystem::path(folder) / "runs.json";
  std::error_code error;
  if (!std::filesystem::exists(runsPath, error)) {
    // A folder of sets, one a processor: every set in it, in the order of their names.
    std::vector<std::filesystem::path> sets;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.is_directory() && std::filesystem::exists(entry.path() / "runs.json")) sets.push_back(entry.path());
    std::sort(sets.begin(), sets.end());
    if (!sets.empty()) {
      std::vector<ResultSetReport> reports;
      for (const std::filesystem::path& set : sets) {
        auto some = ReadOneSet(set, machine, problem);
        if (!some) return std::nullopt;
        reports.insert(reports.end(), std::make_move_iterator(some->begin()), std::make_move_iterator(some->end()));
      }
      return reports;
    }
  }
  return ReadOneSet(folder, machine, problem);
}

namespace {

std::optional<std::vector<ResultSetReport>> ReadOneSet(const std::filesystem::path& folder, const std::string& machine,
                                                       std::string& problem) {
  const std::filesystem::path runsPath = folder / "runs.json";
  std::ifstream file(runsPath, std::ios::binary);
  if (!file) {
    problem = runsPath.string() + ": cannot be read; a result set's folder holds runs.json, or sets in folders of "
              "their own (bench/results)";
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  const nlohmann::json runs = nlohmann::json::parse(text.str(), nullptr, false);
  if (!runs.is_object() || !runs.contains("programs") || !runs["programs"].is_array() || !runs.contains("sessions") ||
      !runs["sessions"].is_array()) {
    problem = runsPath.string() + ": not a result set's runs.json (no programs and sessions)";
    return std::nullopt;
  }
  const std::optional<Processor> setProcessor = SetProcessor(folder, runs["sessions"], problem);
  if (!setProcessor) return std::nullopt;
  std::vector<ResultSetReport> reports;
  for (const nlohmann::json& row : runs["programs"]) {
    const std::string report = TextOf(row, "report"), preset = TextOf(row, "preset"), started = TextOf(row, "session");
    const nlohmann::json* session = nullptr;
    for (const nlohmann::json& each : runs["sessions"])
      if (TextOf(each, "started") == started) session = &each;
    if (report.empty() || !session || !session->contains("machine")) {
      problem = runsPath.string() + ": a row without its report or session (" + preset + " " + TextOf(row, "program") + ")";
      return std::nullopt;
    }
    const nlohmann::json& host = (*session)["machine"];
    const nlohmann::json versions = session->value("versions", nlohmann::json::object());
    ResultSetReport each;
    each.path = (folder / report).string();
    each.fields.program = TextOf(row, "program");
    // Every row the set's processor, a session that recorded the name alone included; a session's
    // own microcode where it recorded one.
    Processor processor = ProcessorOf(host);
    if (setProcessor->Known()) {
      const std::string microcode = FullyKnown(processor) ? processor.microcode : setProcessor->microcode;
      processor = *setProcessor;
      processor.microcode = microcode;
    }
    each.fields.machineFields.processor = processor;
    each.fields.machineFields.system = SystemOf(TextOf(row, "runs_on"), host, versions);
    each.fields.machineFields.toolchain = ToolchainOf(row, versions);
    each.fields.partial = !row.value("whole_run", true);  // the DOSBox rows keep their first rounds only
    if (machine.empty()) {
      each.fields.machine = ProcessorLabel(each.fields.machineFields.processor);
      if (const auto cpus = NumberOf(host, "cpus")) each.fields.machine += ", " + std::to_string(*cpus) + " CPUs";
      each.fields.machine += " (" + preset + ")";
    } else {
      each.fields.machine = machine;
      if (const std::size_t at = each.fields.machine.find("{preset}"); at != std::string::npos)
        each.fields.machine.replace(at, 8, preset);
    }
    reports.push_back(std::move(each));
  }
  return reports;
}

}  // namespace

}  // namespace rvarchive
