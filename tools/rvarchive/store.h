// Where the archive keeps its results: one interface, a SQLite file or a PostgreSQL server behind it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rvarchive {

// The processor a report was measured on, as /proc/cpuinfo names it (bench/ records the same
// fields). Each is empty or none where it is not known; all empty: the processor is not recorded.
struct Processor {
  std::string vendor;  // vendor_id: "AuthenticAMD", "GenuineIntel"
  std::optional<int> family, model, stepping;
  std::string microcode;  // as the kernel writes it: "0xb404032"
  std::string name;       // model name: "AMD Ryzen 9 9950X 16-Core Processor"
  bool operator==(const Processor&) const = default;
  [[nodiscard]] bool Known() const { return *this != Processor{}; }
};

// What a result says of where it was measured, besides the free machine text.
struct MachineFields {
  Processor processor;
  std::string system;     // "Linux 6.1.0-28-amd64 x86_64, Debian GNU/Linux 12 (bookworm)", or "MS-DOS 6.22"
  std::string toolchain;  // the compiler that built the program: "g++ 12.2.0"
  bool operator==(const MachineFields&) const = default;
};

// A report read and ready to store.
struct NewResult {
  std::string sha256;  // of the raw bytes
  std::string raw;     // the report's bytes as they came
  std::string name, machine, program, notes;
  bool programFromName = false;  // the program not given but taken from the report's file name
  MachineFields fields;
  std::string uploadedBy;  // the token's name; empty for a result added on the command line
  std::string style;
  std::optional<double> medianMilliseconds;
  int countedRounds = 0;
  std::string binarySha256, releaseVersion;  // empty when not given or not a release's
};

struct Result {
  long long id = 0;
  std::string sha256, name, machine, program, notes, style, addedAt, binarySha256, releaseVersion;
  MachineFields fields;
  std::string uploadedBy;
  bool hidden = false;
  std::string processorKey;  // the processor's identity (ProcessorKey), empty when not recorded
  std::optional<double> medianMilliseconds;
  int countedRounds = 0;
};

struct Added {
  long long id = 0;
  bool isNew = false;  // false: the same raw text was stored before, as `id`
  // Stored before with other machine, program, notes or machine fields than these: the stored
  // ones are kept, these were not taken.
  bool fieldsNotTaken = false;
};

// Which results a list shows, and in what order.
struct Filter {
  std::string program;  // exact, empty for all
  std::string machine;  // a part of the machine text, case folded, empty for all
  std::string processor;  // a processor's identity exactly (ProcessorKey), empty for all
  bool withHidden = false;  // hidden results too (list --all)
  enum class Sort { Id, Program, Machine, Median } sort = Sort::Id;
  bool descending = false;
  long long limit = -1;  // -1 for all
  // A row of the list's order the rows given follow (or, `before`, precede): its id and its sort
  // key's value as text (a median in milliseconds; none for the order of ids).
  struct Cursor {
    long long id = 0;
    std::string key;
    bool before = false;
  };
  std::optional<Cursor> cursor;
  long long offset = 0;  // rows skipped first: for the API's callers of before; a cursor does not skip
};

// What a token may do: upload results, or also hide, unhide and delete them.
enum class Scope { Upload, Admin };

struct Token {
  std::string name;
  bool revoked = false;
  std::string addedAt;
  Scope scope = Scope::Upload;
  std::string expiresAt;  // "2027-06-30T00:00:00Z", empty for never
};

// How AddToken went.
enum class TokenAdded { Added, Reissued, NameTaken };  // Reissued: the name's revoked token replaced

// A processor by its identity, the fields its newest visible result records, and how many visible
// results name it.
struct ProcessorCount {
  Processor processor;
  long long results = 0;
  std::string key;  // ProcessorKey
};

// A program, toolchain and system a processor's visible results with a median name: the newest of
// them with its raw report, and how many there are.
struct VariantCount {
  Result newest;
  std::string raw;
  long long results = 0;
};

// One change made to the archive: who (a token's name, or "command line (user)"), what, when.
struct AuditEntry {
  long long id = 0;
  std::string at, who, action;  // action: "hide", "unhide", "delete", "token add", "token reissue", "token revoke"
  long long resultId = 0;       // 0 for a token's change
  std::string detail;           // the token's name, or the deleted result's program and machine
};

enum class Moderation { Hide, Unhide, Delete };

// A failure of the database itself; `unavailable` when the request may succeed later (the server
// cannot be reached, or its disk is full), as opposed to a fault of the archive.
struct StoreError : std::runtime_error {
  StoreError(const std::string& message, bool serverAway) : std::runtime_error(message), unavailable(serverAway) {}
  bool unavailable;
};

class Store {
 public:
  virtual ~Store() = default;
  // All of `results` in one transaction: each stored, or found by its raw text's SHA-256.
  virtual std::vector<Added> Add(const std::vector<NewResult>& results) = 0;
  virtual std::vector<Result> List(const Filter& filter) = 0;
  // A hidden result only when `withHidden`.
  virtual std::optional<Result> Get(long long id, bool withHidden = false) = 0;
  virtual std::optional<std::string> Raw(long long id) = 0;
  // How many results the filter's program, machine and processor match, every visible one for an
  // empty filter.
  virtual long long Count(const Filter& filter) = 0;
  virtual std::vector<std::string> Programs() = 0;  // of visible results
  // Whether the database answers, at the cost of one small read; throws StoreError if not.
  virtual void Ping() = 0;
  // The archive's generation, counted up by every add that stores a result and every hide,
  // unhide and delete, by whichever process: what was read at one generation is current while
  // this reads the same. One read of one row.
  virtual long long Generation() = 0;
  // Every processor visible results name, one an identity, by name then identity.
  virtual std::vector<ProcessorCount> Processors() = 0;
  virtual std::vector<VariantCount> Variants(const std::string& processorKey) = 0;
  // Hides, shows again or deletes result `id`, with its audit entry, in one transaction; false: no
  // such result (or nothing to change: hiding a hidden one).
  virtual bool Moderate(Moderation what, long long id, const std::string& who) = 0;
  virtual std::vector<AuditEntry> Audit() = 0;  // oldest first
  // The token's SHA-256, never the token itself; each with its audit entry.
  virtual TokenAdded AddToken(const Token& token, const std::string& hash, const std::string& who) = 0;
  virtual bool RevokeToken(const std::string& name, const std::string& who) = 0;  // false: no such valid token
  // The token a hash is of, revoked or expired ones too: the caller says why it is refused.
  virtual std::optional<Token> TokenOf(const std::string& hash) = 0;
  virtual std::vector<Token> Tokens() = 0;
};

// Text as the machine filter compares it: Unicode case folded and normalised (NFKC), by the program,
// so that both databases give the same rows.
[[nodiscard]] std::string Folded(const std::string& text);

// "sqlite:PATH", a bare PATH, or "postgresql://..." / "postgres://...". A SQLite file that is not
// there is made only when `createMissing`, else it is an error (a mistyped path reads as no archive).
// `say`, where given, is told when opening takes an archive to a newer schema, before and after.
using Say = std::function<void(const std::string&)>;
[[nodiscard]] std::unique_ptr<Store> OpenStore(const std::string& location, bool createMissing = true, const Say& say = {});
[[nodiscard]] std::unique_ptr<Store> OpenSqlite(const std::string& path, bool createMissing = true, const Say& say = {});
[[nodiscard]] std::unique_ptr<Store> OpenPostgres(const std::string& url, const Say& say = {});

// What `say` is told of a migration from schema version `from` to `to`.
[[nodiscard]] std::string MigrationText(long long from, long long to);

}  // namespace rvarchive
