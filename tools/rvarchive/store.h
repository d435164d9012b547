// Where the archive keeps its results: one interface, a SQLite file or a PostgreSQL server behind it.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rvarchive {

struct NewRound {
  int number = 0;
  long long milliseconds = 0;
  bool holdsNestedRun = false;
  int line = 0;
};

struct NewRun {
  int number = 0;  // from 1, in the report's order
  int startLine = 0;
  int depth = 0;
  std::string style;  // "plain" or "padded"
  bool complete = true;
  long long totalMilliseconds = 0;
  std::vector<NewRound> rounds;
};

// A report read and ready to store.
struct NewResult {
  std::string sha256;  // of the raw bytes
  std::string raw;     // the report's bytes as they came
  std::string name, machine, program, notes;
  std::string style;
  std::optional<double> medianMilliseconds;
  int countedRounds = 0;
  std::string binarySha256, releaseVersion;  // empty when not given or not a release's
  std::vector<NewRun> runs;
};

struct Result {
  long long id = 0;
  std::string sha256, name, machine, program, notes, style, addedAt, binarySha256, releaseVersion;
  std::optional<double> medianMilliseconds;
  int countedRounds = 0;
};

struct Added {
  long long id = 0;
  bool isNew = false;  // false: the same raw text was stored before, as `id`
};

// Which results a list shows, and in what order.
struct Filter {
  std::string program;  // exact, empty for all
  std::string machine;  // a part of the machine text, empty for all
  enum class Sort { Id, Program, Machine, Median } sort = Sort::Id;
  bool descending = false;
  long long limit = -1;  // -1 for all
  long long offset = 0;  // rows of that order skipped before the first one given
};

struct Token {
  std::string name;
  bool revoked = false;
  std::string addedAt;
};

// A failure of the database itself; `unavailable` when the server cannot be reached (the
// request may succeed later), as opposed to a fault of the archive.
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
  virtual std::optional<Result> Get(long long id) = 0;
  virtual std::optional<std::string> Raw(long long id) = 0;
  // How many results the filter's program and machine match, every stored one for an empty filter.
  virtual long long Count(const Filter& filter) = 0;
  virtual std::vector<std::string> Programs() = 0;
  // The token's SHA-256, never the token itself.
  virtual bool AddToken(const std::string& name, const std::string& hash) = 0;  // false: the name is taken
  virtual bool RevokeToken(const std::string& name) = 0;                          // false: no such token
  virtual bool TokenValid(const std::string& hash) = 0;
  virtual std::vector<Token> Tokens() = 0;
};

// "sqlite:PATH", a bare PATH, or "postgresql://..." / "postgres://...".
[[nodiscard]] std::unique_ptr<Store> OpenStore(const std::string& location);
[[nodiscard]] std::unique_ptr<Store> OpenSqlite(const std::string& path);
[[nodiscard]] std::unique_ptr<Store> OpenPostgres(const std::string& url);

}  // namespace rvarchive
