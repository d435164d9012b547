// rvreport: how long each round of a benchmark report took, and how reports compare.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "format.h"
#include "report.h"

namespace {

constexpr char kUsage[] =
    "usage: rvreport [options] FILE...\n"
    "Reads benchmark reports (FILE, or - for standard input) and prints every run's round\n"
    "durations with their minimum, median and maximum, and compares the reports' median rounds.\n"
    "\n"
    "  --baseline N   compare with the Nth report (default 1)\n"
    "  --json         print JSON instead of text\n"
    "  --csv          print one CSV row a round\n"
    "  --markdown     print a Markdown table\n"
    "  --svg FILE     also draw a chart of the round durations into FILE\n"
    "  --help         print this\n"
    "\n"
    "Exit code 0, or 2 when an input cannot be read or is not a valid report.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "rvreport: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Output { Text, Json, Csv, Markdown } output = Output::Text;
  std::string svgFile;
  long baseline = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--json") {
      output = Output::Json;
    } else if (arg == "--csv") {
      output = Output::Csv;
    } else if (arg == "--markdown") {
      output = Output::Markdown;
    } else if (arg == "--svg" || arg == "--baseline") {
      if (i + 1 == argc) return Usage(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--svg") {
        svgFile = value;
      } else {
        char* end = nullptr;
        baseline = std::strtol(value.c_str(), &end, 10);
        if (*end != '\0' || baseline < 1) return Usage("--baseline needs a report number from 1");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return Usage("no report given");
  if (static_cast<std::size_t>(baseline) > files.size()) return Usage("--baseline is past the last report");

  std::vector<rvreport::Report> reports;
  for (const std::string& file : files) {
    std::string text;
    if (file == "-") {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
      std::error_code problem;
      if (std::filesystem::is_directory(file, problem)) {
        std::fprintf(stderr, "rvreport: %s: cannot be read: it is a directory\n", file.c_str());
        return 2;
      }
      std::ifstream in(file, std::ios::binary);
      std::ostringstream content;
      if (in) content << in.rdbuf();
      if (!in || in.bad()) {
        std::fprintf(stderr, "rvreport: %s: cannot be read: %s\n", file.c_str(), std::strerror(errno));
        return 2;
      }
      text = content.str();
    }
    const std::string name = file == "-" ? "(standard input)" : file;
    rvreport::ParseError error;
    std::optional<rvreport::Report> report = rvreport::ParseReport(text, name, error);
    if (!report) {
      std::fprintf(stderr, "rvreport: %s\n", error.message.c_str());
      return 2;
    }
    if (report->runs.empty()) {
      std::fprintf(stderr, "rvreport: %s: holds no run\n", name.c_str());
      return 2;
    }
    for (const std::string& warning : report->warnings)
      std::fprintf(stderr, "rvreport: warning: %s\n", warning.c_str());
    reports.push_back(std::move(*report));
  }

  const rvreport::Comparison comparison{reports, static_cast<std::size_t>(baseline - 1)};
  switch (output) {
    case Output::Text: std::fputs(rvreport::FormatText(comparison).c_str(), stdout); break;
    case Output::Json: std::fputs(rvreport::FormatJson(comparison).c_str(), stdout); break;
    case Output::Csv: std::fputs(rvreport::FormatCsv(comparison).c_str(), stdout); break;
    case Output::Markdown: std::fputs(rvreport::FormatMarkdown(comparison).c_str(), stdout); break;
  }
  if (!svgFile.empty()) {
    std::ofstream svg(svgFile, std::ios::binary);
    svg << rvreport::FormatSvg(comparison);
    if (!svg.flush()) {
      std::fprintf(stderr, "rvreport: %s: cannot be written\n", svgFile.c_str());
      return 2;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
