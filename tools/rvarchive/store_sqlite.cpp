// The archive in one SQLite file: write-ahead log, foreign keys on, one connection shared by the
// server's threads under a lock.
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "queries.h"
#include "schema.h"
#include "store.h"
#include "store_common.h"

namespace rvarchive {
namespace {

// Owns one prepared statement from compilation to finalization. Copying is deleted because two
// owners would finalize the same handle twice. SQLite's error codes become StoreError here, so the
// store's methods need to look only at whether a row came back.
class Statement {
 public:
  Statement(sqlite3* db, const char* text) : db_(db) {
    // On failure SQLite sets the handle to null, so nothing is left to finalize when the
    // constructor throws and the destructor does not run.
    if (sqlite3_prepare_v2(db, text, -1, &statement_, nullptr) != SQLITE_OK) Throw();
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the pattern List
    // passes may die before the step.
    return Check(sqlite3_bind_text(statement_, Index(index), text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  // Binds as a blob, not as text: the bytes are kept as they are, zero bytes included, and no
  // encoding is assumed.
  Statement& BindBytes(int index, const std::string& bytes) {
    return Check(sqlite3_bind_blob(statement_, Index(index), bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  }
  Statement& Bind(int index, long long value) { return Check(sqlite3_bind_int64(statement_, Index(index), value)); }
  // An absent figure is stored as NULL, not 0, and Real gives it back as none. Pass an optional
  // here: a plain double would pick the long long overload and lose its fraction.
  Statement& Bind(int index, const std::optional<double>& value) {
    return Check(value ? sqlite3_bind_double(statement_, Index(index), *value) : sqlite3_bind_null(statement_, Index(index)));
  }
  // True while there is a row.
  bool Step() {
    const int done = sqlite3_step(statement_);
    if (done == SQLITE_ROW) return true;
    if (done != SQLITE_DONE) Throw();
    return false;
  }
  // For a statement that changes rows and returns at most one: whether it returned one, stepped to
  // its end.
  bool ReturnedRow() {
    const bool row = Step();
    // The second step runs the statement to completion, so an error in finishing or committing it
    // is thrown here; the destructor ignores what sqlite3_finalize returns.
    if (row) Step();
    return row;
  }
  // Ready to bind and step again; the values bound before are gone.
  void Reset() {
    // sqlite3_reset repeats the error of the last step, which Step has already thrown, so its
    // result is not looked at. It keeps the bound values, hence the separate clearing.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  long long Integer(int column) { return sqlite3_column_int64(statement_, column); }
  std::optional<double> Real(int column) {
    // Asked first because sqlite3_column_double gives 0.0 for NULL, which would pass for a
    // measured time.
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(statement_, column);
  }
  std::string Text(int column) {
    // Reading as a blob with its size keeps embedded zero bytes, so this serves text columns and
    // raw reports alike. NULL and a zero-length blob both give a null pointer and become an empty
    // string.
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }

 private:
  // Parameters are named $1, $2, ... as the PostgreSQL statements name them.
  int Index(int number) {
    // SQLite numbers named parameters by first appearance, not by the digits in the name: in a
    // statement that mentions $2 before $1, $2 has index 1. Looking the name up keeps the callers'
    // numbers right whatever the order in the text.
    const int index = sqlite3_bind_parameter_index(statement_, ("$" + std::to_string(number)).c_str());
    if (index == 0) throw StoreError("no parameter $" + std::to_string(number), false);
    return index;
  }
  Statement& Check(int done) {
    if (done != SQLITE_OK) Throw();
    return *this;
  }
  [[noreturn]] void Throw() { throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_), false); }
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// For SQL without parameters whose rows nobody needs; the text may hold several statements. The
// error quotes at most its first 60 bytes.
void Execute(sqlite3* db, const std::string& text) {
  char* message = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before sqlite3_free releases the message, which can also be null.
    const std::string problem = message != nullptr ? message : "failed";
    sqlite3_free(message);
    throw StoreError("SQLite: " + problem + " (" + text.substr(0, 60) + ")", false);
  }
}

// Reads the current row, so Step must just have returned true. The statements behind List and Get
// must select these twelve columns in this order; a column added in the middle shifts all that
// follow.
Result ResultOf(Statement& row) {
  Result result;
  result.id = row.Integer(0);
  result.sha256 = row.Text(1);
  result.name = row.Text(2);
  result.machine = row.Text(3);
  result.program = row.Text(4);
  result.notes = row.Text(5);
  result.style = row.Text(6);
  result.addedAt = row.Text(7);
  result.binarySha256 = row.Text(8);
  result.releaseVersion = row.Text(9);
  result.medianMilliseconds = row.Real(10);
  result.countedRounds = static_cast<int>(row.Integer(11));
  return result;
}

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // A failed open usually still leaves a handle, which holds the error text and has to be
      // closed; it is null only when SQLite could not allocate it.
      const std::string problem = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("SQLite: " + path + ": " + problem, false);
    }
    sqlite3_busy_timeout(db_, 10000);
    try {
      Execute(db_, "PRAGMA journal_mode = WAL");
      Execute(db_, "PRAGMA synchronous = FULL");
      Execute(db_, "PRAGMA foreign_keys = ON");
      Migrate();
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the connection is
      // closed here.
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteStore() override {
    // Members are destroyed only after this body, and sqlite3_close refuses to close a connection
    // that still has unfinalized statements, so they go first.
    prepared_.clear();
    sqlite3_close(db_);
  }

  // Adds the whole batch or nothing: an exception anywhere rolls back every result before it. The
  // answer has one entry per input, in the same order, with the id and whether it is new.
  std::vector<Added> Add(const std::vector<NewResult>& results) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction transaction(db_);
    // The statements this uses are prepared once and kept; all are reset when it ends, so that none
    // holds a snapshot of the database open.
    struct ResetAll {
      std::map<const char*, std::unique_ptr<Statement>>& statements;
      ~ResetAll() {
        for (auto& [text, statement] : statements) statement->Reset();
      }
    } resetAll{prepared_};
    std::vector<Added> added;
    // Taken once, so all results of a batch carry the same time.
    const std::string now = NowText();
    for (const NewResult& result : results) {
      Statement& insert = Prepared(queries::kInsertResult);
      insert.Bind(1, result.sha256).BindBytes(2, result.raw).Bind(3, result.name).Bind(4, result.machine);
      insert.Bind(5, result.program).Bind(6, result.notes).Bind(7, result.style).Bind(8, result.medianMilliseconds);
      insert.Bind(9, static_cast<long long>(result.countedRounds)).Bind(10, result.binarySha256);
      insert.Bind(11, result.releaseVersion).Bind(12, now);
      // No row back means nothing was inserted, so the result already stored under this hash is
      // looked up and reported as not new, and its runs are not written again. A report given
      // twice in one batch takes this path the second time.
      if (!insert.Step()) {
        Statement& existing = Prepared(queries::kResultBySha);
        existing.Bind(1, result.sha256);
        if (!existing.Step()) throw StoreError("a result vanished while it was added", false);
        added.push_back({existing.Integer(0), false});
        continue;
      }
      // The id is read before the next step, which leaves the row and runs the insert to its end.
      const long long id = insert.Integer(0);
      insert.Step();
      for (const NewRun& run : result.runs) {
        Statement& runRow = Prepared(queries::kInsertRun);
        runRow.Bind(1, id).Bind(2, static_cast<long long>(run.number)).Bind(3, static_cast<long long>(run.startLine));
        runRow.Bind(4, static_cast<long long>(run.depth)).Bind(5, run.style).Bind(6, run.complete ? 1LL : 0LL);
        runRow.Bind(7, run.totalMilliseconds);
        runRow.Step();
        const long long runId = runRow.Integer(0);
        runRow.Step();
        // A run with exactly this many rounds goes in with one statement, whose parameter count is
        // fixed by its text; a run of any other length is written round by round below.
        if (static_cast<int>(run.rounds.size()) == queries::kRoundsAStatement) {
          Statement& rounds = Prepared(insertRounds_.c_str());
          int at = 0;  // the parameter before this round's five
          for (const NewRound& each : run.rounds) {
            // Five parameters for each round: the third round has at = 10 and fills $11 to $15.
            rounds.Bind(at + 1, runId).Bind(at + 2, static_cast<long long>(each.number)).Bind(at + 3, each.milliseconds);
            rounds.Bind(at + 4, each.holdsNestedRun ? 1LL : 0LL).Bind(at + 5, static_cast<long long>(each.line));
            at += 5;
          }
          rounds.Step();
          continue;
        }
        Statement& round = Prepared(queries::kInsertRound);
        for (const NewRound& each : run.rounds) {
          // A statement that has been stepped takes no new values until it is reset.
          round.Reset();
          round.Bind(1, runId).Bind(2, static_cast<long long>(each.number)).Bind(3, each.milliseconds);
          round.Bind(4, each.holdsNestedRun ? 1LL : 0LL).Bind(5, static_cast<long long>(each.line));
          round.Step();
        }
      }
      added.push_back({id, true});
    }
    transaction.Commit();
    return added;
  }

  std::vector<Result> List(const Filter& filter) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sort order and direction cannot be bound as parameters, so they pick one of the ready-made
    // texts. The values of filter.sort must match the order of that table.
    Statement list(db_, queries::kList[static_cast<int>(filter.sort)][filter.descending ? 1 : 0]);
    list.Bind(1, filter.program).Bind(2, LikePattern(filter.machine));
    // Any negative limit, such as -1, asks for all rows.
    list.Bind(3, filter.limit < 0 ? kNoLimit : filter.limit).Bind(4, filter.offset);
    std::vector<Result> results;
    while (list.Step()) results.push_back(ResultOf(list));
    return results;
  }

  std::optional<Result> Get(long long id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement get(db_, queries::kResult);
    get.Bind(1, id);
    if (!get.Step()) return std::nullopt;
    // The row is copied into the Result before the statement is finalized on return.
    return ResultOf(get);
  }

  std::optional<std::string> Raw(long long id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement get(db_, queries::kRaw);
    get.Bind(1, id);
    if (!get.Step()) return std::nullopt;
    return get.Text(0);
  }

  long long Count(const Filter& filter) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement count(db_, queries::kCount);
    // The same two conditions as List but without its limit and offset, so the figure covers all
    // pages, not the one shown.
    count.Bind(1, filter.program).Bind(2, LikePattern(filter.machine));
    count.Step();
    return count.Integer(0);
  }

  std::vector<std::string> Programs() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement programs(db_, queries::kPrograms);
    std::vector<std::string> names;
    while (programs.Step()) names.push_back(programs.Text(0));
    return names;
  }

  // False when the statement returned no row, that is, when it added nothing.
  bool AddToken(const std::string& name, const std::string& hash) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement add(db_, queries::kAddToken);
    add.Bind(1, name).Bind(2, hash).Bind(3, NowText());
    return add.ReturnedRow();
  }

  bool RevokeToken(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement revoke(db_, queries::kRevokeToken);
    revoke.Bind(1, name);
    return revoke.ReturnedRow();
  }

  bool TokenValid(const std::string& hash) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement valid(db_, queries::kTokenValid);
    valid.Bind(1, hash);
    // The row's existence is the answer; its columns are not read.
    return valid.Step();
  }

  std::vector<Token> Tokens() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement tokens(db_, queries::kTokens);
    std::vector<Token> all;
    while (tokens.Step()) all.push_back({tokens.Text(0), tokens.Integer(1) != 0, tokens.Text(2)});
    return all;
  }

 private:
  class Transaction {
   public:
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here,
    // before anything was read or changed, and not halfway through.
    explicit Transaction(sqlite3* db) : db_(db) { Execute(db_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
      // Calls sqlite3_exec directly and ignores its result, because Execute would throw from a
      // destructor, possibly while another exception is under way.
      if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
      Execute(db_, "COMMIT");
      // Set only after COMMIT succeeded, so a failed one is still rolled back.
      committed_ = true;
    }

   private:
    sqlite3* db_;
    bool committed_ = false;
  };

  // Brings the schema up to date in one transaction, so the tables and the recorded version change
  // together. A second process starting meanwhile waits at BEGIN and then reads the version the
  // first one left.
  void Migrate() {
    Transaction transaction(db_);
    Execute(db_, schema::kCreateVersion);
    Execute(db_, schema::kFirstVersion);
    Statement version(db_, queries::kSchemaVersion);
    version.Step();
    const long long at = version.Integer(0);
    const auto steps = schema::Steps(schema::kSqlite);
    if (at > static_cast<long long>(steps.size()))
      throw StoreError("the archive is at schema version " + std::to_string(at) + ", made by a newer rvarchive (this one knows " +
                           std::to_string(steps.size()) + ")",
                       false);
    // The version counts the steps already applied: at version 1 with three steps known, steps[1]
    // and steps[2] run and 3 is recorded. Steps may therefore only be appended, never reordered or
    // removed.
    for (std::size_t step = static_cast<std::size_t>(at); step < steps.size(); ++step)
      for (const std::string& statement : steps[step]) Execute(db_, statement);
    Statement set(db_, queries::kSetSchemaVersion);
    set.Bind(1, static_cast<long long>(steps.size()));
    set.Step();
    transaction.Commit();
  }

  sqlite3* db_ = nullptr;
  // Guards the connection and the prepared statements. Each public method locks it and it is not
  // recursive, so none of them may call another; Prepared expects it to be held.
  std::mutex mutex_;
  // Kept as a member because its address is the key in prepared_: a string built anew for each
  // call would miss the statement already prepared.
  const std::string insertRounds_ = queries::InsertRounds();
  // Add's statements, each prepared once, by its text's address (every text is a constant), and
  // reset for each use.
  std::map<const char*, std::unique_ptr<Statement>> prepared_;

  // Returns the one statement kept for this text, so asking again for the same text resets it and
  // ends any row still being read from it.
  Statement& Prepared(const char* text) {
    std::unique_ptr<Statement>& statement = prepared_[text];
    if (!statement) statement = std::make_unique<Statement>(db_, text);
    statement->Reset();
    return *statement;
  }
};

}  // namespace

std::unique_ptr<Store> OpenSqlite(const std::string& path) {
  return std::make_unique<SqliteStore>(path);
}

}  // namespace rvarchive
