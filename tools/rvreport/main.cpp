// rvreport: how long each round of a benchmark report took, and how reports compare.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "escape.h"
#include "format.h"
#include "input.h"
#include "report.h"

namespace {

constexpr char kUsage[] =
    "usage: rvreport [options] FILE...\n"
    "Reads benchmark reports (FILE, or - for standard input) and prints every run's round\n"
    "durations with their minimum, median and maximum, and compares the reports' median rounds.\n"
    "\n"
    "  --baseline N   compare with the Nth report (default 1)\n"
    "  --partial      accept a report cut short after a round line: its rounds so far\n"
    "  --json         print JSON instead of text\n"
    "  --csv          print one CSV row a round\n"
    "  --markdown     print a Markdown table\n"
    "  --svg FILE     also draw a chart of the round durations into FILE\n"
    "  --help         print this\n"
    "\n"
    "Exit code 0, or 2 when an input cannot be read or is not a valid report, or the output\n"
    "cannot be written.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "rvreport: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

int Failed(const std::string& what, const char* problem, const char* reason) {
  std::fprintf(stderr, "rvreport: %s: %s: %s\n", what.c_str(), problem, reason);
  return 2;
}

// All of `text` to standard output, which is then closed so that a failure of its last write is
// seen too.
int WriteStandardOutput(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  const int writeError = errno;
  if (!written) return Failed("standard output", "cannot be written", std::strerror(writeError));
  if (std::fclose(stdout) != 0) return Failed("standard output", "cannot be written", std::strerror(errno));
  return 0;
}

int WriteFile(const std::string& path, const std::string& text) {
  const std::string name = rvreport::Printable(path);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Failed(name, "cannot be written", std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return Failed(name, "cannot be written", std::strerror(written ? errno : writeError));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Output { Text, Json, Csv, Markdown } output = Output::Text;
  std::string svgFile;
  long baseline = 1;
  bool partial = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      return WriteStandardOutput(kUsage);
    } else if (arg == "--partial") {
      partial = true;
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
    std::string text, problem;
    const bool read =
        file == "-" ? rvreport::ReadAll(STDIN_FILENO, text, problem) : rvreport::ReadFile(file, text, problem);
    const std::string name = file == "-" ? "(standard input)" : file;
    if (!read) return Failed(rvreport::Printable(name), "cannot be read", problem.c_str());
    rvreport::ParseError error;
    std::optional<rvreport::Report> report = rvreport::ParseReport(text, name, error, partial);
    if (!report) {
      std::fprintf(stderr, "rvreport: %s\n", error.message.c_str());
      return 2;
    }
    if (report->runs.empty()) {
      std::fprintf(stderr, "rvreport: %s: holds no run\n", rvreport::Printable(name).c_str());
      return 2;
    }
    for (const std::string& warning : report->warnings)
      std::fprintf(stderr, "rvreport: warning: %s\n", warning.c_str());
    reports.push_back(std::move(*report));
  }

  const rvreport::Comparison comparison{reports, static_cast<std::size_t>(baseline - 1)};
  std::string out;
  switch (output) {
    case Output::Text: out = rvreport::FormatText(comparison); break;
    case Output::Json: out = rvreport::FormatJson(comparison); break;
    case Output::Csv: out = rvreport::FormatCsv(comparison); break;
    case Output::Markdown: out = rvreport::FormatMarkdown(comparison); break;
  }
  if (!svgFile.empty())
    if (const int failed = WriteFile(svgFile, rvreport::FormatSvg(comparison))) return failed;
  return WriteStandardOutput(out);
}
