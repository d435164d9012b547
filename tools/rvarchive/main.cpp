// rvarchive: benchmark reports from many machines in one database, compared with intervals, on
// the command line and on a web page.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "archive.h"
#include "machine.h"
#include "release.h"
#include "tokens.h"
#include "config.h"
#include "failure.h"
#include "rvreport/escape.h"
#include "rvreport/format.h"
#include "rvreport/input.h"
#include "server.h"
#include "result_set.h"
#include "rvreport/system.h"
#include "store.h"
#include "store_common.h"
#include "upload.h"
#include "export.h"
#include "processor_views.h"
#include "views.h"

namespace {

// The smallest --body-budget: the largest request body, which the budget must hold.
constexpr long long kMaxRequestMebibytes = rvarchive::kMaxRequestBytes >> 20;

// Seconds as --header-timeout and the others take them: "5", "0.5".
std::string SecondsText(std::chrono::milliseconds span) {
  // %g leaves out trailing zeros: 5000 ms gives "5" and 500 ms gives "0.5". Its six significant
  // digits fit the buffer with room to spare.
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(span.count()) / 1000.0);
  return text;
}

// Each command and option starts a line, its text in a column of its own, as help2man and a
// reader both take it. The limits and defaults it names are those the commands use.
std::string UsageText() {
  // A default-made ServeOptions, as Serve starts from, so the defaults printed below follow a
  // change of the struct without an edit here.
  const rvarchive::ServeOptions serve;
  return
    "usage: rvarchive COMMAND [options]\n"
    "Keeps benchmark reports from many machines in one database (SQLite or\n"
    "PostgreSQL), compares them with rvreport's 95 % interval, and serves them as\n"
    "web pages and a JSON API.\n"
    "\n"
    "Commands:\n"
    "  add REPORT...      store reports (- is standard input), with --machine, and\n"
    "                     --program, --notes, --partial, --binary, --release,\n"
    "                     --this-machine, --processor, --system, --toolchain; the\n"
    "                     same report again is the result stored before\n"
    "  add-results FOLDER\n"
    "                     every report a result set of bench/ names (a folder\n"
    "                     of bench/results, or all of them), with the processor,\n"
    "                     system and toolchain its runs.json recorded; --machine\n"
    "                     ({preset} stands for each row's preset), --notes; with\n"
    "                     --to (and --token, --ca) uploaded to that server\n"
    "  list               the stored results, a line each: --program, --machine,\n"
    "                     --processor, --sort, --descending, --all (hidden too)\n"
    "  show ID            a result's fields and rvreport's reading of its report\n"
    "  compare ID ID      the second result's median round against the first's,\n"
    "                     with its 95 % interval\n"
    "  export             every result: --format csv (a row a result) or json\n"
    "                     (with every run's rounds)\n"
    "  processors         every processor results name, with how many: its\n"
    "                     identity (what list --processor, compare-processors and\n"
    "                     the pages take) and its name\n"
    "  compare-processors IDENTITY IDENTITY\n"
    "                     each program both processors ran: each one's median\n"
    "                     round, the second's ratio to the first's with its 95 %\n"
    "                     interval, and whether it is faster, slower or not\n"
    "                     distinguishable\n"
    "  hide ID | unhide ID | delete ID\n"
    "                     take a result off every page and list (list --all shows\n"
    "                     it), put it back, or delete it; each kept in the audit\n"
    "  audit              every hide, unhide, delete and token change: when, who,\n"
    "                     what\n"
    "  token add NAME | token revoke NAME | token list\n"
    "                     tokens: add prints a new one once (--scope, --expires; a\n"
    "                     revoked name is given a new token), revoke makes it\n"
    "                     invalid\n"
    "  serve              the pages and the JSON API, on --listen's address only,\n"
    "                     over TLS with --tls-cert and --tls-key; GET /healthz\n"
    "                     says whether the database is reachable; with --release\n"
    "                     SUMS an upload's binary hash listed there marks it\n"
    "  upload REPORT...   add through a server: --to, --token, --ca, and add's\n"
    "                     --machine, --program, --notes, --partial, --binary,\n"
    "                     --this-machine, --processor, --system, --toolchain; as\n"
    "                     many requests as the server's limits need\n"
    "\n"
    "Options:\n"
    "  --db LOCATION      the archive: sqlite:PATH (or a path) or postgresql://...;\n"
    "                     without it RUNVELL_DB, else archive.sqlite in\n"
    "                     $XDG_DATA_HOME/runvell (~/.local/share/runvell)\n"
    "  --machine TEXT     the machine the reports ran on, at most " +
    std::to_string(rvarchive::kMaxMachineCharacters) + " characters;\n"
    "                     in add and upload, {folder} stands for the folder each\n"
    "                     report is in\n"
    "  --program NAME     the program the reports are of; add's default is the\n"
    "                     report file's name without its extension\n"
    "  --notes TEXT       notes kept with each result\n"
    "  --this-machine     the processor and system of the machine running the\n"
    "                     command (/proc/cpuinfo, uname, os-release), for reports\n"
    "                     made there\n"
    "  --processor TEXT   the processor, for a report from another machine:\n"
    "                     \"vendor=GenuineIntel; family=6; model=158; stepping=10;\n"
    "                     microcode=0xf4; name=Intel(R) Core(TM) i7-8700\", any key\n"
    "                     left out; a text without = is the name alone\n"
    "  --system TEXT      the operating system the report was made on\n"
    "  --toolchain TEXT   the compiler that built the program\n"
    "  --all              list: hidden results too\n"
    "  --scope SCOPE      token add: upload (the default) or admin (also hide,\n"
    "                     unhide and delete through the API)\n"
    "  --expires DATE     token add: invalid from DATE (YYYY-MM-DD, UTC)\n"
    "  --create           make the SQLite archive if it is not there (add, serve\n"
    "                     and token add make it without)\n"
    "  --partial          take a report cut short after a round line, as\n"
    "                     rvreport --partial does\n"
    "  --binary FILE      record the program file's SHA-256\n"
    "  --release SUMS     a release's SHA256SUMS: the binary's hash listed there,\n"
    "                     or in the PROGRAMS.SHA256SUMS it lists beside it, marks\n"
    "                     the result \"release binary\" with the release's version\n"
    "  --sort KEY         list's order: id (the default), program, machine, median\n"
    "  --descending       list the highest first\n"
    "  --format FORMAT    export's format: csv or json\n"
    "  --listen ADDRESS:PORT\n"
    "                     where serve listens (port 0: one the system picks;\n"
    "                     [ADDRESS]:PORT for IPv6); a port served is refused\n"
    "  --tls-cert FILE    serve's certificate chain (PEM), with --tls-key FILE its\n"
    "                     private key: serve https\n"
    "  --log FILE         serve's access log and error lines, appended to FILE\n"
    "                     (default: standard error)\n"
    "  --config FILE      serve's options from FILE, a line each: KEY = VALUE, KEY\n"
    "                     the option's name without -- (db, listen, tls-key, ...);\n"
    "                     a line starting with # is a comment; an option given on\n"
    "                     the command line wins over its line\n"
    "  --header-timeout S, --body-timeout S, --idle-timeout S, --send-timeout S\n"
    "                     serve closes a connection whose request header is not\n"
    "                     whole in S seconds (default " + SecondsText(serve.headerDeadline) + "), whose body is not in S\n"
    "                     (" + SecondsText(serve.bodyDeadline) + "), that waits S for a next request (" +
    SecondsText(serve.idleDeadline) + "), or whose\n"
    "                     answer is taken up by nothing for S (" + SecondsText(serve.sendDeadline) + ")\n"
    "  --max-connections N, --max-per-address N\n"
    "                     serve answers 503 to connections past N in all (" + std::to_string(serve.maxConnections) + ")\n"
    "                     or from one address, an IPv6 /64 (" + std::to_string(serve.maxConnectionsPerAddress) + ")\n"
    "  --body-budget MIB  serve answers 503 to a request whose body would take\n"
    "                     the request bodies held past MIB MiB (" + std::to_string(serve.bodyBudget >> 20) +
    "; at least " + std::to_string(kMaxRequestMebibytes) + ")\n"
    "  --to URL           the server that upload sends to, http://HOST:PORT or\n"
    "                     https://HOST:PORT (a path before /api/ is kept)\n"
    "  --ca FILE          certificates (PEM) an https server's is checked against,\n"
    "                     instead of the system's\n"
    "  --token T          an upload token that token add printed for that server;\n"
    "                     without it, RVARCHIVE_TOKEN in the environment\n"
    "  --version          print the version of rvarchive and exit\n"
    "  --help             print a summary of the commands and options and exit\n"
    "\n"
    "Exit status:\n"
    "  0                  done\n"
    "  1                  a result or token is not there\n"
    "  2                  the options are wrong, a report is refused, or the\n"
    "                     database fails\n";
}

// A wrong command line: what is wrong, and where the whole usage is.
int Usage(const std::string& problem) {
  // The problem is an argument, not the format, so a % in a file name or an option is printed as
  // it is.
  std::fprintf(stderr, "rvarchive: %s\n(rvarchive --help lists the commands and their options)\n", problem.c_str());
  return 2;
}

// Whether everything written to standard output reached it: a text longer than stdio's buffer
// fails in the write, before the flush.
bool WroteAll() {
  // ferror stays set once a write has failed, so it also reports a failure from long before, when
  // the last flush had nothing left to write.
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

using rvarchive::Fail;

// A command line once Parse has split it. Options are keyed with their dashes ("--db"), as the
// command table and the config file's map are, so the two maps can be merged.
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool descending = false;
  bool partial = false;
  bool thisMachine = false;
  bool all = false;
  bool create = false;
};

// Options take one value each; --descending, --partial, --this-machine, --all and --create none.
// A command takes the options `known` names (and --db), no other: an option of another command is
// refused, not ignored.
std::optional<Arguments> Parse(int argc, char** argv, int from, const std::string& command,
                               const std::vector<std::string>& known, std::string& problem) {
  // Asked for flags and for options with a value alike: a command has to name both kinds in its
  // list.
  const auto takes = [&](const std::string& option) {
    return option == "--db" || std::find(known.begin(), known.end(), option) != known.end();
  };
  // Listed apart so that a flag of another command is named as such, and does not go on to the
  // branch that would take the next word as its value.
  static const std::vector<std::string> kFlags = {"--descending", "--partial", "--this-machine", "--all", "--create"};
  Arguments args;
  bool options = true;
  for (int i = from; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is too short to be an option and stays positional, for standard input. So does a
    // word with one dash, such as "-5".
    if (!options || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      args.positional.push_back(arg);
    } else if (arg == "--") {
      // The marker itself is dropped, and what follows is positional even when it starts with
      // dashes: "add -- --odd.txt" adds the file "--odd.txt".
      options = false;
    } else if (std::find(kFlags.begin(), kFlags.end(), arg) != kFlags.end() && !takes(arg)) {
      problem = arg + " is not an option of " + command;
      return std::nullopt;
    } else if (arg == "--descending") {
      args.descending = true;
    } else if (arg == "--partial") {
      args.partial = true;
    } else if (arg == "--this-machine") {
      args.thisMachine = true;
    } else if (arg == "--all") {
      args.all = true;
    } else if (arg == "--create") {
      args.create = true;
    } else {
      if (!takes(arg)) {
        problem = "unknown option " + rvreport::Printable(arg) + " for " + command;
        return std::nullopt;
      }
      // Checked before the ++i below, which would otherwise step past the last argument.
      if (i + 1 == argc) {
        problem = arg + " needs a value";
        return std::nullopt;
      }
      // The next word is the value whatever it looks like: "--notes --all" sets the notes to
      // "--all". An option given twice keeps its last value.
      args.options[arg] = argv[++i];
    }
  }
  return args;
}

// An option that is absent and one given as an empty text look the same here. Where the difference
// counts, as in FieldsOf, the map is searched directly.
std::string Option(const Arguments& args, const std::string& name) {
  const auto found = args.options.find(name);
  return found == args.options.end() ? std::string() : found->second;
}

// --db, else RUNVELL_DB, else the user's data folder.
std::string DatabaseLocation(const Arguments& args) {
  if (std::string db = Option(args, "--db"); !db.empty()) return db;
  // A variable set to nothing counts as not set.
  if (const char* db = std::getenv("RUNVELL_DB"); db != nullptr && *db != '\0') return db;
  std::filesystem::path folder;
  // Only an absolute path is taken; a relative one is passed over in favour of HOME, so the
  // archive does not depend on the folder a command is started in.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    folder = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folder = std::filesystem::path(home) / ".local" / "share";
  } else {
    // Raised as an exception since this returns the location itself; main prints the text and
    // exits with 2.
    throw rvarchive::StoreError("no data folder: set XDG_DATA_HOME or HOME, or give --db", false);
  }
  folder /= "runvell";
  // Reached only for the default location: a folder named in --db or RUNVELL_DB is not made here.
  // Reading commands come through here too, so they make the folder even where they do not make
  // the archive. A failure throws and ends in main.
  std::filesystem::create_directories(folder);
  return "sqlite:" + (folder / "archive.sqlite").string();
}

// A command that reads an archive finds it there: only add, serve and token add (or --create)
// make a SQLite file that is not.
std::unique_ptr<rvarchive::Store> Open(const Arguments& args, bool makes = false) {
  // `makes` is the command's own choice and --create the user's; either is enough.
  return rvarchive::OpenStore(DatabaseLocation(args), makes || args.create);
}

// Who a change made on the command line is by, in the audit.
std::string CommandLineUser() {
  // The effective user, under whose rights the change is made. A user id without an account entry,
  // as in some containers, is recorded by its number.
  const passwd* user = getpwuid(geteuid());
  return std::string("command line (") + (user != nullptr ? user->pw_name : std::to_string(geteuid())) + ")";
}

// Reads a whole number from 1 up. Besides result ids it serves ports, connection counts and MiB,
// whose upper limits the callers check themselves.
std::optional<long long> Id(const std::string& text) {
  char* end = nullptr;
  const long long id = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be used up: "12x" stops at the x and is refused, and so are "0" and "-3".
  // A number too large for a long long comes back from strtoll as the largest one, which the
  // callers with an upper limit then refuse.
  if (text.empty() || *end != '\0' || id < 1) return std::nullopt;
  return id;
}

// The fields add and upload take; false and `problem` set when --processor does not read.
bool FieldsOf(const Arguments& args, rvarchive::Fields& fields, std::string& problem) {
  fields.machine = Option(args, "--machine");
  fields.program = Option(args, "--program");
  fields.notes = Option(args, "--notes");
  // Filled in first, so that the options below replace single parts of it: --this-machine with
  // --toolchain keeps the processor and system found here and adds the toolchain.
  if (args.thisMachine) fields.machineFields = rvarchive::ThisMachine();
  if (const auto given = args.options.find("--processor"); given != args.options.end()) {
    const std::optional<rvarchive::Processor> processor = rvarchive::ProcessorFromText(given->second, problem);
    // ProcessorFromText has set `problem` by then. The fields are half filled at this point, and
    // both callers stop without using them.
    if (!processor) return false;
    fields.machineFields.processor = *processor;
  }
  // Searched in the map and not through Option, so that an empty text given on purpose also
  // replaces what --this-machine found.
  if (const auto given = args.options.find("--system"); given != args.options.end()) fields.machineFields.system = given->second;
  if (const auto given = args.options.find("--toolchain"); given != args.options.end())
    fields.machineFields.toolchain = given->second;
  return true;
}



// The machine text of `file`'s report: `machine` with {folder} standing for the folder it is in.
std::string MachineOf(std::string machine, const std::string& file) {
  // Only the first {folder} is replaced; a text without it comes back unchanged, so a caller need
  // not test first.
  if (const std::size_t at = machine.find("{folder}"); at != std::string::npos) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // 8 is the length of "{folder}". The last folder alone is used: "runs/desk/a.txt" gives
    // "desk", and "a.txt" without a folder gives ".".
    machine.replace(at, 8, folder.empty() ? std::string(".") : folder.filename().string());
  }
  return machine;
}

// A line a report: its result's id and name, and whether it was stored before.
void PrintAdded(const std::vector<rvarchive::NewResult>& results, const std::vector<rvarchive::Added>& added) {
  // added[i] tells what became of results[i]: the two lists run side by side in the order the
  // reports were given.
  for (std::size_t i = 0; i < added.size(); ++i) {
    const std::string name = rvreport::Printable(results[i].name);
    if (added[i].isNew)
      std::printf("%lld\t%s\n", added[i].id, name.c_str());
    else
      std::printf("%lld\t%s (stored before, the same report%s)\n", added[i].id, name.c_str(),
                  added[i].fieldsNotTaken ? (std::string("; ") + rvarchive::kFieldsNotTaken).c_str() : "");
  }
}

// The token of --token, else of RVARCHIVE_TOKEN: from the environment it stays out of the command
// line that other users can read.
std::string TokenOf(const Arguments& args) {
  std::string token = Option(args, "--token");
  // The environment is looked at only when the option gave nothing, so --token wins. An unset
  // variable leaves the token empty, which the callers turn into a usage error.
  if (const char* fromEnvironment = std::getenv("RVARCHIVE_TOKEN"); token.empty() && fromEnvironment)
    token = fromEnvironment;
  return token;
}

// A result set through a server: a request a report, each with its own row's fields.
int UploadResults(const Arguments& args, const std::vector<rvarchive::ResultSetReport>& set) {
  // The address, token and certificates stay the same throughout; the loop changes only the fields
  // and the one file.
  rvarchive::UploadOptions options;
  options.url = Option(args, "--to");
  options.token = TokenOf(args);
  if (options.token.empty()) return Usage("add-results --to needs --token T (or RVARCHIVE_TOKEN in the environment)");
  options.caFile = Option(args, "--ca");
  int status = 0;
  for (const rvarchive::ResultSetReport& report : set) {
    options.fields = report.fields;
    options.fields.notes = Option(args, "--notes");
    // Ends the loop at once, after the reports before this one have been sent. Unlike AddResults'
    // local way, an upload of a set is not all or nothing.
    if (const auto refused = rvarchive::CheckFields(options.fields)) return Fail(refused->message);
    options.files = {report.path};
    // A failed upload does not stop the ones after it; the highest status of them all is returned,
    // so one failure among many successes still shows.
    status = std::max(status, rvarchive::Upload(options));
  }
  return status;
}

// Every report a result set (bench/results) names, with the processor, system and toolchain its
// sessions recorded, in one transaction.
int AddResults(const Arguments& args) {
  if (args.positional.size() != 1) return Usage("add-results needs one folder, a result set (bench/results)");
  std::string problem;
  // The --machine text goes in as a pattern; the machine in each report's fields is what
  // ReadResultSet made of it.
  const auto set = rvarchive::ReadResultSet(args.positional[0], Option(args, "--machine"), problem);
  if (!set) return Fail(problem);
  // Branches off before a report is read or an archive opened, so uploading a set leaves the local
  // archive alone.
  if (!Option(args, "--to").empty()) return UploadResults(args, *set);
  std::vector<rvarchive::NewResult> results;
  for (const rvarchive::ResultSetReport& report : *set) {
    std::string raw;
    if (!rvreport::ReadFile(report.path, raw, problem))
      return Fail(rvreport::Printable(report.path) + ": cannot be read: " + problem);
    rvarchive::Fields fields = report.fields;
    // Notes come from the command line alone, the same text for the whole set.
    fields.notes = Option(args, "--notes");
    if (const auto refused = rvarchive::CheckFields(fields)) return Fail(refused->message);
    rvarchive::Refusal refusal;
    // Returns the parsed result or fills in `refusal`; the first refusal ends the command with
    // nothing stored.
    std::optional<rvarchive::NewResult> result = rvarchive::ReadForArchive(raw, report.path, fields, refusal);
    if (!result) return Fail(refusal.message);
    results.push_back(std::move(*result));
  }
  // Opened only once the whole set has been read, so that a refused report does not leave a new,
  // empty archive behind.
  auto store = Open(args, true);
  PrintAdded(results, store->Add(results));
  return 0;
}

// Goes from what is common to all reports to what is each one's own: the options, the binary's
// hash and its release, then each file's text and machine, and last a single call to the store
// with the full list.
int Add(const Arguments& args) {
  if (args.positional.empty()) return Usage("add: no report given");
  rvarchive::Fields fields;
  // A --processor that does not read is a wrong command line, so it goes to Usage with its pointer
  // to --help; fields refused further down go to Fail.
  if (std::string problem; !FieldsOf(args, fields, problem)) return Usage(problem);
  if (const std::string binary = Option(args, "--binary"); !binary.empty()) {
    std::string bytes, problem;
    if (!rvreport::ReadFile(binary, bytes, problem)) return Fail(rvreport::Printable(binary) + ": cannot be read: " + problem);
    // Hashed once and shared: the reports of one call are taken to come from the same binary.
    fields.binarySha256 = rvarchive::Sha256(bytes);
    // A hash that the sums do not list leaves releaseVersion empty. That is not an error; the last
    // line printed then says the binary is not a release's.
    if (const std::string sums = Option(args, "--release"); !sums.empty())
      if (std::optional<std::string> version = rvarchive::ReleaseOf(sums, fields.binarySha256))
        fields.releaseVersion = *version;
  } else if (!Option(args, "--release").empty()) {
    // Refused and not ignored, since without a hash there is nothing to look up and the user would
    // wait for a mark that cannot come.
    return Usage("--release needs --binary: the file whose hash it looks for");
  }
  if (const auto refused = rvarchive::CheckFields(fields)) return Fail(refused->message);
  // Every report is read before any is stored: one refused, none stored.
  std::vector<rvarchive::NewResult> results;
  for (const std::string& file : args.positional) {
    std::string raw, problem;
    const bool standardInput = file == "-";
    const bool read = standardInput ? rvreport::ReadAll(rvreport::kStandardInput, raw, problem)
                                    : rvreport::ReadFile(file, raw, problem);
    // The name used in messages and handed on with the report; "-" would tell a reader little.
    const std::string name = standardInput ? "(standard input)" : file;
    if (!read) return Fail(rvreport::Printable(name) + ": cannot be read: " + problem);
    // A copy for each report, so that one report's folder does not carry over into the next one's
    // machine text.
    rvarchive::Fields each = fields;
    each.partial = args.partial;
    // The first check saw the text with {folder} still in it. A folder's name may be longer or
    // hold characters that are refused, so the finished text is checked again.
    if (each.machine.find("{folder}") != std::string::npos) {
      each.machine = MachineOf(each.machine, file);
      if (const auto refused = rvarchive::CheckFields(each)) return Fail(refused->message);
    }
    rvarchive::Refusal refusal;
    std::optional<rvarchive::NewResult> result = rvarchive::ReadForArchive(raw, name, each, refusal);
    if (!result) return Fail(refusal.message);
    results.push_back(std::move(*result));
  }
  auto store = Open(args, true);
  PrintAdded(results, store->Add(results));
  // Both formats get both arguments; the first uses only the hash, and printf ignores an argument
  // left over.
  if (!fields.binarySha256.empty())
    std::printf(fields.releaseVersion.empty() ? "binary %s: not a release's\n"
                                              : "binary %s: release binary (%s)\n",
                fields.binarySha256.c_str(), fields.releaseVersion.c_str());
  return 0;
}

// No name means the default order. An unknown name gives nothing, which List turns into a usage
// error instead of quietly sorting by id.
std::optional<rvarchive::Filter::Sort> SortNamed(const std::string& name) {
  if (name.empty() || name == "id") return rvarchive::Filter::Sort::Id;
  if (name == "program") return rvarchive::Filter::Sort::Program;
  if (name == "machine") return rvarchive::Filter::Sort::Machine;
  if (name == "median") return rvarchive::Filter::Sort::Median;
  return std::nullopt;
}

int List(const Arguments& args) {
  rvarchive::Filter filter;
  filter.program = Option(args, "--program");
  filter.machine = Option(args, "--machine");
  filter.processor = Option(args, "--processor");
  // Only --all lets hidden results in, and the last column below is printed in the same case.
  filter.withHidden = args.all;
  // Settled before the archive is opened, so a mistyped order is reported even when the database
  // cannot be reached.
  const auto sort = SortNamed(Option(args, "--sort"));
  if (!sort) return Usage("--sort is one of id, program, machine, median");
  filter.sort = *sort;
  filter.descending = args.descending;
  auto store = Open(args);
  // The heading and the rows add their last column on the same condition; a change to one needs
  // the other, or the tabs no longer line up.
  std::printf("id\tprogram\tmachine\tmedian round (s)\trounds\treport%s\n", args.all ? "\tshown" : "");
  for (const rvarchive::Result& r : store->List(filter))
    std::printf("%lld\t%s\t%s\t%s\t%d\t%s%s\n", r.id, rvreport::Printable(r.program).c_str(),
                rvreport::Printable(r.machine).c_str(), rvarchive::MedianText(r).c_str(), r.countedRounds,
                rvreport::Printable(r.name).c_str(), !args.all ? "" : r.hidden ? "\thidden" : "\tshown");
  return 0;
}

int Show(const Arguments& args) {
  if (args.positional.size() != 1) return Usage("show needs one result id");
  const auto id = Id(args.positional[0]);
  if (!id) return Usage("show: " + rvreport::Quoted(args.positional[0]) + " is not a result id");
  auto store = Open(args);
  // Get leaves hidden results out unless its second argument is true.
  const std::optional<rvarchive::Result> r = store->Get(*id);
  if (!r) {
    // Asked a second time with hidden ones included, only to say which of the two it is. The exit
    // status is 1 either way.
    if (store->Get(*id, true))
      std::fprintf(stderr, "rvarchive: result %lld is hidden (list --all shows it, unhide %lld puts it back)\n", *id, *id);
    else
      std::fprintf(stderr, "rvarchive: no result %lld\n", *id);
    return 1;
  }
  std::printf("result %lld\nreport: %s\nmachine: %s\nprogram: %s\nnotes: %s\nadded: %s\nsha256: %s\n", r->id,
              rvreport::Printable(r->name).c_str(), rvreport::Printable(r->machine).c_str(),
              rvreport::Printable(r->program).c_str(), rvreport::Printable(r->notes).c_str(), r->addedAt.c_str(),
              r->sha256.c_str());
  const rvarchive::MachineFields& m = r->fields;
  // From here on a line appears only for what was recorded, so the output has no empty labels. The
  // fields above are printed even when empty.
  if (m.processor.Known()) std::printf("processor: %s\n", rvreport::Printable(rvarchive::ProcessorText(m.processor)).c_str());
  if (!m.system.empty()) std::printf("system: %s\n", rvreport::Printable(m.system).c_str());
  if (!m.toolchain.empty()) std::printf("toolchain: %s\n", rvreport::Printable(m.toolchain).c_str());
  if (!r->uploadedBy.empty()) std::printf("uploaded by: %s\n", rvreport::Printable(r->uploadedBy).c_str());
  if (!r->binarySha256.empty())
    std::printf("binary: %s%s\n", r->binarySha256.c_str(),
                r->releaseVersion.empty() ? " (not a release's)"
                                          : (" (release binary " + r->releaseVersion + ")").c_str());
  // The stored report is parsed anew from its raw text, so the reading shown is that of the
  // present rvreport and not one saved when the report was added. FormatText takes a list, hence
  // the vector of one.
  std::vector<rvreport::Report> reports{rvarchive::StoredReport(store->Raw(*id).value_or(""), r->name)};
  std::printf("\n%s", rvreport::FormatText(rvreport::Comparison{reports, 0}).c_str());
  return 0;
}

int CompareCommand(const Arguments& args) {
  if (args.positional.size() != 2) return Usage("compare needs two result ids");
  // The order matters: the first id is the one compared against, the second is the one judged.
  const auto a = Id(args.positional[0]), b = Id(args.positional[1]);
  if (!a || !b) return Usage("compare: result ids are numbers from 1");
  auto store = Open(args);
  const auto first = store->Get(*a), second = store->Get(*b);
  if (!first || !second) {
    // Names the first of the two that is missing: with both gone it is the first id, and the
    // second comes up once that is put right.
    std::fprintf(stderr, "rvarchive: no result %lld\n", first ? *b : *a);
    return 1;
  }
  const rvarchive::ComparisonView view = rvarchive::Compare(*store, *first, *second);
  // Each names stored text (the machines): escaped as list and show escape it, so that no stored
  // byte reaches the terminal as a command to it.
  for (const std::string& warning : view.warnings)
    std::fprintf(stderr, "rvarchive: warning: %s\n", rvreport::Printable(warning).c_str());
  // The verdict alone goes to standard output and the warnings to standard error, so a script that
  // captures the output gets one line.
  std::printf("%s\n", rvreport::Printable(view.verdict).c_str());
  return 0;
}

int Export(const Arguments& args) {
  const std::string format = Option(args, "--format");
  // There is no default format; an absent --format arrives as an empty text and is refused here
  // too.
  if (format != "csv" && format != "json") return Usage("export needs --format csv or --format json");
  auto store = Open(args);
  // Written as it is read, a few hundred results at a time, whatever the archive holds.
  rvarchive::Export exported(format == "csv" ? rvarchive::Export::Format::Csv : rvarchive::Export::Format::Json);
  bool written = true;
  // An empty piece is the end of the export. fwrite takes the length with the text, so the piece
  // is written byte for byte and is not read as a format.
  for (std::string text = exported.Next(*store); written && !text.empty(); text = exported.Next(*store))
    written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // A piece that fwrite took may still be in stdio's buffer; only the flush in WroteAll shows, for
  // instance, a full disk at the end.
  return written && WroteAll() ? 0 : Fail("standard output cannot be written");
}

int TokenCommand(const Arguments& args) {
  // p[0] is the subcommand, and p[1] the token's name where one is needed.
  const std::vector<std::string>& p = args.positional;
  if (p.empty()) return Usage("token needs add NAME, revoke NAME or list");
  // "list" with a further word does not match here and ends in the usage error below.
  if (p[0] == "list" && p.size() == 1) {
    auto store = Open(args);
    for (const rvarchive::Token& token : store->Tokens())
      std::printf("%s\t%s\t%s\t%s\t%s\n", rvreport::Printable(token.name).c_str(), token.addedAt.c_str(),
                  token.revoked ? "revoked" : "valid", rvarchive::ScopeName(token.scope),
                  token.expiresAt.empty() ? "no expiry" : ("expires " + token.expiresAt).c_str());
    return 0;
  }
  if (p.size() != 2 || (p[0] != "add" && p[0] != "revoke")) return Usage("token needs add NAME, revoke NAME or list");
  if (p[0] == "add") {
    // The encoding is checked before the characters are counted. The limit tested is
    // kMaxMachineCharacters while the message spells out a number, so the two have to be changed
    // together.
    if (!rvarchive::IsUtf8(p[1]) || p[1].empty() || rvarchive::Characters(p[1]) > rvarchive::kMaxMachineCharacters)
      return Fail("a token's name is UTF-8 text of 1 to 200 characters");
    // RefusedCharacter gives an empty text when there is nothing to refuse, else a description to
    // print. A name with an invisible character could pass for another one in the token list and
    // the audit.
    if (const std::string character = rvarchive::RefusedCharacter(p[1]); !character.empty())
      return Fail("a token's name holds the control or invisible character " + character);
    rvarchive::Token wanted;
    wanted.name = p[1];
    const std::string scope = Option(args, "--scope");
    // An absent --scope goes on as an empty text, and ScopeNamed makes the default of it. Unknown
    // words have to be caught here, before that call.
    if (scope != "" && scope != "upload" && scope != "admin") return Usage("--scope is upload or admin");
    wanted.scope = rvarchive::ScopeNamed(scope);
    if (const std::string expires = Option(args, "--expires"); !expires.empty()) {
      // Static, so the pattern is compiled once. It lets only digits through to the stoi calls
      // below, which would throw on other text.
      static const std::regex kDate(R"((\d{4})-(\d{2})-(\d{2}))");
      std::smatch date;
      // The pattern checks the form and ok() the calendar: 2024-02-29 passes, while 2023-02-29 and
      // 2024-13-01 are refused. The || keeps the groups from being read when there was no match.
      if (!std::regex_match(expires, date, kDate) ||
          !std::chrono::year_month_day(std::chrono::year(std::stoi(date[1])),
                                       std::chrono::month(static_cast<unsigned>(std::stoi(date[2]))),
                                       std::chrono::day(static_cast<unsigned>(std::stoi(date[3]))))
               .ok())
        return Usage("--expires is a date, YYYY-MM-DD");
      // The first moment of the day in UTC: a token with --expires 2030-01-01 last works on 31
      // December 2029.
      wanted.expiresAt = expires + "T00:00:00Z";
    }
    auto store = Open(args, true);
    const std::string token = rvarchive::NewToken();
    // The store gets the hash only; the token's own text exists in this process until it is
    // printed. A lost token therefore cannot be looked up and has to be revoked and added again.
    const rvarchive::TokenAdded done = store->AddToken(wanted, rvarchive::Sha256(token), CommandLineUser());
    // Nothing was stored in this case, so the token just made is not printed: it would not be
    // valid.
    if (done == rvarchive::TokenAdded::NameTaken)
      return Fail("a valid token named " + rvreport::Quoted(p[1]) + " exists (revoke it first to give the name a new one)");
    // The token goes to standard output by itself and the remark below to standard error, so that
    // a script can capture the token alone.
    std::printf("%s\n", token.c_str());
    if (done == rvarchive::TokenAdded::Reissued)
      std::fprintf(stderr, "rvarchive: %s was revoked; this new token replaces it\n", rvreport::Quoted(p[1]).c_str());
    return 0;
  }
  auto store = Open(args);
  // False stands for a name the archive does not have, which is status 1 and not a failure.
  if (!store->RevokeToken(p[1], CommandLineUser())) {
    std::fprintf(stderr, "rvarchive: no token named %s\n", rvreport::Quoted(p[1]).c_str());
    return 1;
  }
  return 0;
}

// hide, unhide and delete: one result each.
int ModerateCommand(const Arguments& args, rvarchive::Moderation what, const char* command) {
  if (args.positional.size() != 1) return Usage(std::string(command) + " needs one result id");
  const auto id = Id(args.positional[0]);
  if (!id) return Usage(std::string(command) + ": " + rvreport::Quoted(args.positional[0]) + " is not a result id");
  auto store = Open(args);
  // The change is tried first and the result is looked up only if nothing was done, to tell the
  // user why. The common case needs no reading beforehand, and the store's answer decides.
  if (store->Moderate(what, *id, CommandLineUser())) return 0;
  // Hidden results are included: without them, hiding a hidden result would be reported as no
  // result at all.
  const std::optional<rvarchive::Result> r = store->Get(*id, true);
  if (!r) {
    std::fprintf(stderr, "rvarchive: no result %lld\n", *id);
    return 1;
  }
  std::fprintf(stderr, "rvarchive: result %lld is %s already\n", *id, r->hidden ? "hidden" : "shown");
  return 1;
}
// The command table holds plain function pointers that take only the arguments, so each of the
// three gets a function that fixes the action and the word for its messages.
int Hide(const Arguments& args) { return ModerateCommand(args, rvarchive::Moderation::Hide, "hide"); }
int Unhide(const Arguments& args) { return ModerateCommand(args, rvarchive::Moderation::Unhide, "unhide"); }
int Delete(const Arguments& args) { return ModerateCommand(args, rvarchive::Moderation::Delete, "delete"); }

int ProcessorsCommand(const Arguments& args) {
  if (!args.positional.empty()) return Usage("processors takes no arguments");
  auto store = Open(args);
  std::printf("results\tidentity\tprocessor\n");
  // The key is printed in full as its own column, since it is what compare-processors and list
  // --processor take back as input.
  for (const rvarchive::ProcessorCount& each : store->Processors())
    std::printf("%lld\t%s\t%s\n", each.results, rvreport::Printable(each.key).c_str(),
                rvreport::Printable(rvarchive::ProcessorLabel(each.processor)).c_str());
  return WroteAll() ? 0 : Fail("standard output cannot be written");
}
// Two processors side by side: each program both ran, a line each.
int CompareProcessorsCommand(const Arguments& args) {
  if (args.positional.size() != 2) return Usage("compare-processors needs two processors' identities (rvarchive processors lists them)");
  auto store = Open(args);
  // Read once and used for both names, so the two are looked up in the same state of the archive.
  const std::vector<rvarchive::ProcessorCount> processors = store->Processors();
  const auto first = rvarchive::ProcessorNamed(processors, args.positional[0]);
  const auto second = rvarchive::ProcessorNamed(processors, args.positional[1]);
  if (!first || !second) {
    // The index picks the first identity that was not found, so with two unknown ones it is the
    // first that is named.
    std::fprintf(stderr, "rvarchive: no result names the processor %s\n",
                 rvreport::Quoted(args.positional[first ? 1 : 0]).c_str());
    return 1;
  }
  // Two columns are headed "median (s)", each behind the result id it belongs to. The %% prints a
  // single percent sign.
  std::printf("first: %s\nsecond: %s\n\nprogram\ttoolchain\tsystem\tfirst\tmedian (s)\tsecond\tmedian (s)\tratio\t"
              "95 %% interval\tsecond is\n",
              rvreport::Printable(rvarchive::ProcessorLabel(first->processor)).c_str(),
              rvreport::Printable(rvarchive::ProcessorLabel(second->processor)).c_str());
  // The keys come from the processors found, not from the command line, so they are in the form
  // the store itself gave.
  for (const rvarchive::ProcessorPair& pair : rvarchive::CompareProcessors(*store, first->key, second->key)) {
    const rvarchive::ComparisonView& view = pair.comparison;
    // Three cases: no lower end means there is no interval ("none"); a lower end alone is open
    // above ("0.950 to no bound"); both give, say, "0.950 to 1.050". Both ends have three
    // decimals, as the ratio has.
    const std::string interval = !view.low ? "none" : rvreport::Fixed(*view.low, 3) + " to " +
                                                          (view.high ? rvreport::Fixed(*view.high, 3) : std::string("no bound"));
    // The texts made inside the call last until printf returns, which is why their c_str() can be
    // passed on directly. A pair without a ratio gets a dash, so that the columns stay in line.
    std::printf("%s\t%s\t%s\t#%lld\t%s\t#%lld\t%s\t%s\t%s\t%s\n", rvreport::Printable(pair.variant.program).c_str(),
                rvreport::Printable(pair.variant.toolchain).c_str(), rvreport::Printable(pair.variant.system).c_str(),
                pair.first.id, rvarchive::MedianText(pair.first).c_str(), pair.second.id,
                rvarchive::MedianText(pair.second).c_str(), view.ratio ? rvreport::Fixed(*view.ratio, 3).c_str() : "–",
                interval.c_str(), rvarchive::VerdictWord(view));
  }
  return WroteAll() ? 0 : Fail("standard output cannot be written");
}

int AuditCommand(const Arguments& args) {
  if (!args.positional.empty()) return Usage("audit takes no arguments");
  auto store = Open(args);
  std::printf("at\twho\taction\tresult\tdetail\n");
  // A result id of 0 marks an entry that concerns no result, such as a token's, and is shown as
  // "-".
  for (const rvarchive::AuditEntry& entry : store->Audit())
    std::printf("%s\t%s\t%s\t%s\t%s\n", entry.at.c_str(), rvreport::Printable(entry.who).c_str(), entry.action.c_str(),
                entry.resultId == 0 ? "-" : std::to_string(entry.resultId).c_str(), rvreport::Printable(entry.detail).c_str());
  return 0;
}

// "HOST:PORT", "[IPV6]:PORT" or "IPV6:PORT"; the host as the system's resolver takes it.
std::optional<std::pair<std::string, int>> ListenAddress(const std::string& text) {
  // The last colon splits off the port, so an IPv6 address needs no brackets: "::1:8080" is host
  // "::1" and port 8080. A text that begins with its only colon, as ":8080", names no host and is
  // refused.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // Shorter than three characters is "[" or "[]", with no address inside. The brackets are taken
    // off, as the resolver takes the bare address.
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  }
  const std::string port = text.substr(colon + 1);
  // 0 is a valid port here, for the system to pick one, but Id refuses it, so it is treated apart.
  // An empty port fails in Id.
  if (port != "0") {
    const auto number = Id(port);
    if (!number || *number > 65535) return std::nullopt;
    return std::pair{host, static_cast<int>(*number)};
  }
  return std::pair{host, 0};
}

// Seconds, with a fraction if wanted: "5", "0.5".
std::optional<std::chrono::milliseconds> Duration(const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Written as !(seconds > 0) so that "nan", which strtod reads, is refused together with zero and
  // negative numbers. The upper limit is a day, 86400 seconds; it refuses "inf" as well and keeps
  // the conversion below in range.
  if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400) return std::nullopt;
  // What is left below a millisecond is cut off: "0.2505" becomes 250 ms.
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// serve's options; each but --config is also a key of --config's file, as --db is.
const std::vector<std::string> kServeOptions = {"--listen",          "--tls-cert",        "--tls-key",
                                                "--log",             "--header-timeout",  "--body-timeout",
                                                "--idle-timeout",    "--send-timeout",    "--max-connections",
                                                "--max-per-address", "--body-budget",     "--release",
                                                "--config"};
// serve's options and the one flag it takes, which is no line of the file.
const std::vector<std::string> kServeOptionsAndFlags = [] {
  // Copies kServeOptions, which is initialised by then: namespace-scope variables of one source
  // file are set up in the order they are defined, so this one has to stay below it.
  std::vector<std::string> all = kServeOptions;
  all.emplace_back("--create");
  return all;
}();

// The command line's options, and those of --config's file that the command line does not give.
std::optional<Arguments> WithConfig(const Arguments& given, std::string& problem) {
  const std::string file = Option(given, "--config");
  // Without --config the command line is used as it is, and no file is looked for.
  if (file.empty()) return given;
  // --db is added by hand: Parse takes it for any command, so kServeOptions does not list it.
  std::vector<std::string> keys = {"--db"};
  // --config is left out, so a file cannot name a further file; such a line is refused as an
  // unknown key.
  std::copy_if(kServeOptions.begin(), kServeOptions.end(), std::back_inserter(keys),
               [](const std::string& name) { return name != "--config"; });
  const auto configured = rvarchive::ReadConfig(file, keys, problem);
  if (!configured) return std::nullopt;
  Arguments args = given;
  // Even an empty value on the command line counts as given: --log "" overrides the file's log
  // line, and Option then sees no log path.
  args.options.insert(configured->begin(), configured->end());  // a name given already stays as given
  return args;
}

int Serve(const Arguments& given) {
  std::string problem;
  const std::optional<Arguments> configured = WithConfig(given, problem);
  // Fail and not Usage: the mistake is in the file, and `problem` already names it and the line.
  if (!configured) return Fail(problem);
  const Arguments& args = *configured;
  const std::string listen = Option(args, "--listen");
  // Tested after the merge, so that the listen line of the file is as good as the option.
  if (listen.empty()) return Usage("serve needs --listen ADDRESS:PORT");
  const auto address = ListenAddress(listen);
  if (!address) return Usage("--listen: " + rvreport::Quoted(listen) + " is not ADDRESS:PORT ([ADDRESS]:PORT for IPv6)");
  rvarchive::ServeOptions options;
  options.database = DatabaseLocation(args);
  options.host = address->first;
  options.port = address->second;
  options.tlsCertificate = Option(args, "--tls-cert");
  options.tlsKey = Option(args, "--tls-key");
  // Unequal means that exactly one of the two is given. With neither, the server speaks plain
  // HTTP.
  if (options.tlsCertificate.empty() != options.tlsKey.empty()) return Usage("--tls-cert and --tls-key go together");
  options.logPath = Option(args, "--log");
  options.releaseSums = Option(args, "--release");
  if (!options.releaseSums.empty()) (void)rvarchive::ReleaseOf(options.releaseSums, "");  // refused now if it cannot be read
  // Pairs an option's name with the address of the field it sets, so one loop serves all four. A
  // new deadline needs a pair here, its name in kServeOptions and its text in UsageText.
  for (const auto& [name, deadline] : {std::pair{"--header-timeout", &options.headerDeadline},
                                       std::pair{"--body-timeout", &options.bodyDeadline},
                                       std::pair{"--idle-timeout", &options.idleDeadline},
                                       std::pair{"--send-timeout", &options.sendDeadline}}) {
    // An option that was not given leaves the field at the default of ServeOptions.
    const std::string text = Option(args, name);
    if (text.empty()) continue;
    const auto span = Duration(text);
    if (!span) return Usage(std::string(name) + ": " + rvreport::Quoted(text) + " is not a number of seconds");
    *deadline = *span;
  }
  for (const auto& [name, cap] : {std::pair{"--max-connections", &options.maxConnections},
                                  std::pair{"--max-per-address", &options.maxConnectionsPerAddress}}) {
    const std::string text = Option(args, name);
    if (text.empty()) continue;
    // Id gives at least 1, so a cap of zero, which would turn everyone away, cannot be set.
    const auto number = Id(text);
    // The limit also keeps the cast to int below from overflowing.
    if (!number || *number > 1'000'000) return Usage(std::string(name) + ": " + rvreport::Quoted(text) + " is not a count");
    *cap = static_cast<int>(*number);
  }
  if (const std::string text = Option(args, "--body-budget"); !text.empty()) {
    const auto mebibytes = Id(text);
    // A budget below the largest request allowed could never admit such a request, even with the
    // server idle; hence the lower limit.
    if (!mebibytes || *mebibytes < kMaxRequestMebibytes || *mebibytes > 1'000'000)
      return Usage("--body-budget: " + rvreport::Quoted(text) + " is not a number of MiB, " +
                   std::to_string(kMaxRequestMebibytes) + " or more");
    // Widened before the shift from MiB to bytes: 64 becomes 64 × 1,048,576 = 67,108,864.
    options.bodyBudget = static_cast<std::size_t>(*mebibytes) << 20;
  }
  return rvarchive::Serve(options);
}

// Sends files by their paths, reading none of the reports here; only the binary is read, for its
// hash. The options are filled once, and with {folder} the loop at the end changes the machine and
// the files for each group.
int Upload(const Arguments& args) {
  if (args.positional.empty()) return Usage("upload: no report given");
  rvarchive::UploadOptions options;
  options.url = Option(args, "--to");
  options.token = TokenOf(args);
  if (options.url.empty() || options.token.empty())
    return Usage("upload needs --to URL and --token T (or RVARCHIVE_TOKEN in the environment)");
  options.caFile = Option(args, "--ca");
  if (std::string problem; !FieldsOf(args, options.fields, problem)) return Usage(problem);
  // FieldsOf leaves `partial` alone, so each caller that takes the flag sets it.
  options.fields.partial = args.partial;
  if (const std::string binary = Option(args, "--binary"); !binary.empty()) {
    std::string bytes, problem;
    if (!rvreport::ReadFile(binary, bytes, problem)) return Fail(rvreport::Printable(binary) + ": cannot be read: " + problem);
    options.fields.binarySha256 = rvarchive::Sha256(bytes);  // the server marks a release's by its own sums
  }
  // {folder} stands for each report's folder, as in add: the reports of one folder share a machine
  // and go in the same requests, each folder's in turn.
  const std::string machine = options.fields.machine;
  if (machine.find("{folder}") == std::string::npos) {
    options.files = args.positional;
    return rvarchive::Upload(options);
  }
  // A vector and not a map, to keep the order in which the machines first come up: a/1, b/2, a/3
  // gives a with 1 and 3, then b with 2.
  std::vector<std::pair<std::string, std::vector<std::string>>> byMachine;
  for (const std::string& file : args.positional) {
    const std::string each = MachineOf(machine, file);
    // Groups by the finished text, so "x/desk/1" and "y/desk/2" both give "desk" and go together.
    // The search is linear, which is enough for the folders of one command line.
    const auto same = std::find_if(byMachine.begin(), byMachine.end(), [&](const auto& group) { return group.first == each; });
    if (same != byMachine.end())
      same->second.push_back(file);
    else
      byMachine.push_back({each, {file}});
  }
  int status = 0;
  for (const auto& [each, files] : byMachine) {
    options.fields.machine = each;
    // Checked for each group, since the folder's name is part of the text only now. A refusal ends
    // the command, after the groups before it have been sent.
    if (const auto refused = rvarchive::CheckFields(options.fields)) return Fail(refused->message);
    options.files = files;
    // The groups after a failed one are still sent; the highest status is what the command
    // returns.
    status = std::max(status, rvarchive::Upload(options));
  }
  return status;
}

}  // namespace

// Finds the command in a table, lets Parse hold the arguments against that command's options, and
// calls its function. What a command returns is the exit status; what it throws becomes a message
// and status 2.
int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  const std::string command = argv[1];
  // Answered before the table and Parse, so these words work whatever stands after them and need
  // no archive.
  if (command == "--help" || command == "-h" || command == "help" || command == "--version") {
    std::fputs(command == "--version" ? "rvarchive " RVARCHIVE_VERSION "\n" : UsageText().c_str(), stdout);
    // Output that was cut short, by a full disk for example, must not end with status 0.
    return WroteAll() ? 0 : Fail("standard output cannot be written");
  }
  // A command's function and the options it accepts, flags included; --db is left out, as Parse
  // adds it for all. A command that makes the archive by itself still lists --create, so that the
  // flag is accepted there. upload opens no archive and refuses it.
  static const std::map<std::string, std::pair<int (*)(const Arguments&), std::vector<std::string>>> kCommands = {
      {"add", {Add, {"--machine", "--program", "--notes", "--binary", "--release", "--processor", "--system", "--toolchain",
                     "--partial", "--this-machine", "--create"}}},
      {"add-results", {AddResults, {"--machine", "--notes", "--to", "--token", "--ca", "--create"}}},
      {"list", {List, {"--program", "--machine", "--processor", "--sort", "--descending", "--all", "--create"}}},
      {"hide", {Hide, {"--create"}}},
      {"unhide", {Unhide, {"--create"}}},
      {"delete", {Delete, {"--create"}}},
      {"audit", {AuditCommand, {"--create"}}},
      {"processors", {ProcessorsCommand, {"--create"}}},
      {"compare-processors", {CompareProcessorsCommand, {"--create"}}},
      {"show", {Show, {"--create"}}},
      {"compare", {CompareCommand, {"--create"}}},
      {"export", {Export, {"--format", "--create"}}},
      {"token", {TokenCommand, {"--scope", "--expires", "--create"}}},
      {"serve", {Serve, kServeOptionsAndFlags}},
      {"upload", {Upload, {"--to", "--token", "--ca", "--machine", "--program", "--notes", "--processor", "--system",
                           "--toolchain", "--binary", "--partial", "--this-machine"}}},
  };
  const auto found = kCommands.find(command);
  if (found == kCommands.end()) return Usage("unknown command " + rvreport::Printable(command));
  std::string problem;
  // Starts at argument 2, behind the program's name and the command.
  const std::optional<Arguments> args = Parse(argc, argv, 2, command, found->second.second, problem);
  if (!args) return Usage(problem);
  try {
    // The commands do not catch the store's errors themselves. Their stores are held by smart
    // pointers, so an exception on its way here also closes them.
    return found->second.first(*args);
  } catch (const std::exception& error) {  // a StoreError among them: the database's failure, said
    return Fail(error.what());
  }
}
