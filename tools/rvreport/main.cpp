// rvreport: how long each round of a benchmark report took, and how reports compare.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chart_target.h"
#include "compare.h"
#include "escape.h"
#include "format.h"
#include "input.h"
#include "report.h"
#include "system.h"

namespace {

// Each option on a line of its own, as help2man and a reader both take it.
constexpr char kUsage[] =
    "usage: rvreport [options] [--] [FILE...]\n"
    "Reads benchmark reports (each FILE, or - for standard input; standard input alone when no\n"
    "FILE is named and it is not a terminal) and prints every run's round durations with their\n"
    "minimum, quartiles, median and maximum, and compares the reports' median rounds: how many\n"
    "times as fast, with a 95 % interval.\n"
    "\n"
    "Options:\n"
    "  --baseline N   compare with the Nth report (default 1)\n"
    "  --partial      accept a report cut short after a round line: its rounds so far\n"
    "  --json         print JSON instead of text\n"
    "  --csv          print one CSV row a round\n"
    "  --markdown     print Markdown tables\n"
    "  --summary      print a line a report (text) or its table alone (Markdown), not every\n"
    "                 round, then the comparison\n"
    "  --svg FILE     also draw a chart of the round durations into FILE: a new file or a\n"
    "                 chart, never a report it reads\n"
    "  --force        let --svg write over an existing file that is not an SVG chart\n"
    "  --version      print the version of rvreport and exit\n"
    "  --help         print a summary of the options and exit\n"
    "  --             end the options: every argument after it is a FILE\n"
    "\n"
    "A report may be UTF-8 or UTF-16 with a byte-order mark, its lines indented or quoted with\n"
    "\"> \". A last line without its line end is cut and never read as a time stamp. Warnings\n"
    "go to standard error: a run whose rounds shift level part way or hold rounds far out\n"
    "(past Q1 - 3 IQR or Q3 + 3 IQR), which the interval does not allow for; runs of different\n"
    "programs pooled in one report; one file read as two reports; a window's runs compared with\n"
    "a text program's.\n"
    "\n"
    "Exit status:\n"
    "  0              the reports were read and the output written\n"
    "  2              the options are wrong, an input cannot be read or is not a whole report,\n"
    "                 --svg would write over a report or a file that is not a chart, or the\n"
    "                 output cannot be written\n";

// A message on standard error, as a console shows it.
void Say(const std::string& message) {
  (void)rvreport::WriteText(stderr, message);
}

// A mistake in the options: the one line that says it, and where the options are listed.
int Usage(const std::string& problem) {
  // The returned 2 is the exit status the usage text lists for wrong options, so main can write
  // `return Usage(...)` and be done.
  Say("rvreport: " + problem + "\nTry \"rvreport --help\" for the options.\n");
  return 2;
}

// Puts the three parts in one line, as in "rvreport: standard output: cannot be written: " and
// then the system's reason, and returns the exit status for main to pass on.
int Failed(const std::string& what, const char* problem, const char* reason) {
  Say("rvreport: " + what + ": " + problem + ": " + reason + "\n");
  return 2;
}

// All of `text` to standard output, which is then closed so that a failure of its last write is
// seen too.
int WriteStandardOutput(const std::string& text) {
  const bool written = rvreport::WriteText(stdout, text);
  // Copied at once, because building the message below makes strings and library calls that may
  // change errno.
  const int writeError = errno;
  if (!written) return Failed("standard output", "cannot be written", std::strerror(writeError));
  // Output still in the stdio buffer is flushed here, so a full disk may show up only now, after a
  // write that seemed to succeed. Nothing can be printed to stdout after this call.
  if (std::fclose(stdout) != 0) return Failed("standard output", "cannot be written", std::strerror(errno));
  return 0;
}

// Writes `text` to `path` and returns 0, or says what failed and returns 2, so that main can test
// the result as a condition.
int WriteFile(const std::string& path, const std::string& text) {
  // Made before the file is opened, so that no work on the name comes between a failing call and
  // the reading of its errno. It serves the messages only; the file is opened by `path` itself.
  const std::string name = rvreport::PrintableName(path);
  std::FILE* file = rvreport::OpenForWriting(path);
  if (file == nullptr) return Failed(name, "cannot be written", std::strerror(errno));
  // With an element size of 1, fwrite returns a count of bytes, so a short write compares unequal.
  // An empty text gives 0 == 0 and counts as written.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose below may overwrite errno, so the write's reason is kept first.
  const int writeError = errno;
  // Closed even when the write failed, so the handle is released on both paths. Buffered bytes may
  // also fail to reach the file only at this point.
  const bool closed = std::fclose(file) == 0;
  // A failed write is the first cause, so its saved reason wins; errno as fclose left it is used
  // only when the write itself went through.
  if (!written || !closed) return Failed(name, "cannot be written", std::strerror(written ? errno : writeError));
  return 0;
}

// What goes to standard output, one form a run. The chart is not among them, because --svg writes
// it to a file besides the chosen form.
enum class Output { Text, Json, Csv, Markdown };

// An empty result means that `option` chooses no format, and the option loop then goes on to its
// next branch.
std::optional<Output> OutputNamed(const std::string& option) {
  if (option == "--json") return Output::Json;
  if (option == "--csv") return Output::Csv;
  if (option == "--markdown") return Output::Markdown;
  return std::nullopt;
}

void Warn(const std::string& warning) {
  Say("rvreport: warning: " + warning + "\n");
}

}  // namespace

// Works in three stages: the options are read and checked, then every input is read and parsed,
// and only then is output made. A mistake in a later report therefore leaves standard output
// untouched.
int main(int argc, char** argv) {
  // The loop below counts to argc but indexes this vector, so it needs an entry for each argument.
  const std::vector<std::string> arguments = rvreport::ArgumentsAsUtf8(argc, argv);
  Output output = Output::Text;
  std::string outputOption;  // the option that chose `output`, if any
  std::string svgFile;
  long baseline = 1;
  bool partial = false;
  bool force = false;
  bool summary = false;
  bool options = true;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = arguments[static_cast<std::size_t>(i)];
    // The test for an empty argument must come before arg[0] is looked at. An empty argument, a
    // lone "-" and whatever follows "--" count as files.
    if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "--help" || arg == "-h") {
      // Acts as soon as it is met: "--help --bogus" prints the help, while "--bogus --help" has
      // already ended as an unknown option.
      return WriteStandardOutput(kUsage);
    } else if (arg == "--version") {
      return WriteStandardOutput("rvreport " RVREPORT_VERSION "\n");
    } else if (arg == "--partial") {
      partial = true;
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--summary") {
      summary = true;
    } else if (const std::optional<Output> format = OutputNamed(arg)) {
      // The same option given twice passes, so "--json --json" is fine and "--json --csv" is
      // refused.
      if (!outputOption.empty() && outputOption != arg)
        return Usage(outputOption + " and " + arg + " ask for two outputs: give one");
      output = *format;
      outputOption = arg;
    } else if (arg == "--svg" || arg == "--baseline") {
      if (i + 1 == argc) return Usage(arg + " needs a value");
      // The increment steps past the value, so the loop does not read it as an argument of its
      // own. A value may begin with "-": "--baseline -1" gets as far as the range check below.
      const std::string value = arguments[static_cast<std::size_t>(++i)];
      if (arg == "--svg") {
        svgFile = value;
      } else {
        char* end = nullptr;
        baseline = std::strtol(value.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so "2x" leaves `end` at the x. An
        // empty value converts to 0 and fails the lower bound. A number too large for long becomes
        // LONG_MAX, which the check against the number of files refuses later.
        if (*end != '\0' || baseline < 1) return Usage("--baseline needs a report number from 1");
      }
    } else {
      return Usage("unknown option " + rvreport::Printable(arg));
    }
  }
  // Checked after the loop so that the order of the options does not matter. JSON or CSV is only
  // ever set together with `outputOption`, so the message has a name to give.
  if (summary && (output == Output::Json || output == Output::Csv))
    return Usage("--summary shortens the text and Markdown outputs, not " + outputOption);
  if (files.empty()) {
    // A terminal has no report waiting: the user forgot the file.
    if (rvreport::StandardInputIsTerminal()) return Usage("no report given");
    files.push_back("-");
  }
  // Must follow the default above: with no FILE named, standard input counts as one report, so 1
  // is accepted and 2 refused. The cast keeps the value because `baseline` is at least 1 here.
  if (static_cast<std::size_t>(baseline) > files.size()) return Usage("--baseline is past the last report");
  // Decided before any report is read and long before the chart is written. `files` is handed over
  // because a chart may not replace one of the inputs.
  if (!svgFile.empty())
    if (const std::optional<std::string> problem = rvreport::ChartTargetProblem(svgFile, files, force)) {
      Say("rvreport: " + rvreport::PrintableName(svgFile) + ": " + *problem + "\n");
      return 2;
    }

  if (std::count(files.begin(), files.end(), "-") > 1) return Usage("- (standard input) is named twice: it is read once");

  std::vector<rvreport::Report> reports;
  // Which file each input is, so that one file named twice (or a link to it, or standard input
  // redirected from it) is said to be one file: its rounds compared with themselves.
  std::vector<std::optional<rvreport::FileIdentity>> identities;
  for (const std::string& file : files) {
    std::string text, problem;
    const bool standardInput = file == "-";
    if (standardInput) rvreport::ReadStandardInputAsBytes();
    const bool read = standardInput ? rvreport::ReadAll(rvreport::kStandardInput, text, problem)
                                    : rvreport::ReadFile(file, text, problem);
    const std::string name = standardInput ? "(standard input)" : file;
    if (!read) return Failed(rvreport::PrintableName(name), "cannot be read", problem.c_str());
    rvreport::ParseError error;
    // On failure `error` holds the whole message, and the program ends there even if earlier
    // reports were good.
    std::optional<rvreport::Report> report = rvreport::ParseReport(text, name, error, partial);
    if (!report) {
      Say("rvreport: " + error.message + "\n");
      return 2;
    }
    for (const std::string& warning : report->warnings) Warn(warning);
    // One entry is pushed for each file, even an empty one, so an index here is also the index in
    // `reports`.
    identities.push_back(standardInput ? rvreport::StandardInputIdentity() : rvreport::IdentityOf(file));
    // Compares only with earlier inputs, since the last entry is this file's own. The first match
    // is kept: one file named three times gives the second and the third report 0. An input
    // without an identity matches nothing.
    for (std::size_t i = 0; i + 1 < identities.size(); ++i)
      if (identities[i] && identities.back() && *identities[i] == *identities.back()) {
        report->sameFileAs = i;
        break;
      }
    reports.push_back(std::move(*report));
  }

  // The option counts from 1 and the index from 0, so the default --baseline 1 becomes 0.
  const rvreport::Comparison comparison{reports, static_cast<std::size_t>(baseline - 1)};
  for (const std::string& warning : rvreport::ComparisonWarnings(comparison)) Warn(warning);
  std::string out;
  switch (output) {
    case Output::Text: out = summary ? rvreport::FormatTextSummary(comparison) : rvreport::FormatText(comparison); break;
    case Output::Json: out = rvreport::FormatJson(comparison); break;
    case Output::Csv: out = rvreport::FormatCsv(comparison); break;
    case Output::Markdown:
      out = summary ? rvreport::FormatMarkdownSummary(comparison) : rvreport::FormatMarkdown(comparison);
      break;
  }
  // The chart comes before standard output, so if it cannot be written the program ends with 2 and
  // prints no report.
  if (!svgFile.empty())
    if (const int failed = WriteFile(svgFile, rvreport::FormatSvg(comparison))) return failed;
  return WriteStandardOutput(out);
}
