// The archive in one SQLite file: write-ahead log, foreign keys on, one connection shared by the
// server's threads under a lock.
#include <algorithm>
#include <chrono>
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

// One prepared SQL statement, finalized with the object. The binds return the statement so that
// calls chain, and a call that SQLite refuses becomes a StoreError. Columns count from 0 and may
// be read only after a Step that returned true, up to the next Step or Reset.
class Statement {
 public:
  Statement(sqlite3* db, const char* text) : db_(db) {
    if (sqlite3_prepare_v2(db, text, -1, &statement_, nullptr) != SQLITE_OK) Throw();
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The length is passed, so a NUL inside the text is kept. SQLITE_TRANSIENT makes SQLite copy the
  // bytes at once, which lets callers pass temporaries that are gone before Step runs, as Add does
  // with Folded(result.machine).
  Statement& Bind(int index, const std::string& text) {
    return Check(sqlite3_bind_text(statement_, Index(index), text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  // Empty bytes give an empty blob and not NULL, since a string's data() is never a null pointer.
  Statement& BindBytes(int index, const std::string& bytes) {
    return Check(sqlite3_bind_blob(statement_, Index(index), bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  }
  Statement& Bind(int index, long long value) { return Check(sqlite3_bind_int64(statement_, Index(index), value)); }
  Statement& Bind(int index, const std::optional<double>& value) {
    return Check(value ? sqlite3_bind_double(statement_, Index(index), *value) : sqlite3_bind_null(statement_, Index(index)));
  }
  Statement& Bind(int index, const std::optional<int>& value) {
    return Check(value ? sqlite3_bind_int64(statement_, Index(index), *value) : sqlite3_bind_null(statement_, Index(index)));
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
    // SQLite refuses COMMIT while a writing statement is still in progress, hence the second step.
    if (row) Step();
    return row;
  }
  // Ready to bind and step again; the values bound before are gone.
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  long long Integer(int column) { return sqlite3_column_int64(statement_, column); }
  std::optional<int> OptionalInteger(int column) {
    // SQLite reads NULL as the number 0, so the type is asked first: a stored 0 and an absent
    // value stay apart.
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return static_cast<int>(sqlite3_column_int64(statement_, column));
  }
  std::optional<double> Real(int column) {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(statement_, column);
  }
  std::string Text(int column) {
    // This reads text and blob columns alike, and must come before the call for the size. The
    // pointer is null for NULL and for an empty blob, so both come back as an empty string.
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }

 private:
  // Parameters are named $1, $2, ... as the PostgreSQL statements name them.
  int Index(int number) {
    // SQLite numbers named parameters by first appearance, not by the digits in the name: in a
    // text that mentions $2 before $1, $2 has index 1. Looking up the name keeps a caller's
    // numbers right whatever the order in the text.
    const int index = sqlite3_bind_parameter_index(statement_, ("$" + std::to_string(number)).c_str());
    if (index == 0) throw StoreError("no parameter $" + std::to_string(number), false);
    return index;
  }
  Statement& Check(int done) {
    if (done != SQLITE_OK) Throw();
    return *this;
  }
  // A full disk is a state to wait out, as a server away is.
  [[noreturn]] void Throw() {
    throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_), sqlite3_errcode(db_) == SQLITE_FULL);
  }
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// Runs text that takes no parameters, one statement or several, and drops the rows. The error
// quotes the first 60 characters of the text.
void Execute(sqlite3* db, const std::string& text) {
  char* message = nullptr;
  if (const int done = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message); done != SQLITE_OK) {
    // Copied before the buffer, which SQLite allocated, is given back.
    const std::string problem = message != nullptr ? message : "failed";
    sqlite3_free(message);
    throw StoreError("SQLite: " + problem + " (" + text.substr(0, 60) + ")", done == SQLITE_FULL);
  }
}

Result ResultOf(Statement& row) {
  return ResultFromRow(row);
}

// Columns are read by position, so a query whose rows come here must select them in this order.
Token TokenOf(Statement& row) {
  return {row.Text(0), row.Integer(1) != 0, row.Text(2), ScopeNamed(row.Text(3)), row.Text(4)};
}

// Every public method takes mutex_ for its whole length, since a transaction and the last error
// belong to the connection and not to a thread. The mutex is not recursive: the private helpers
// take no lock, and must not call a public method. Methods that change the archive do it inside
// one Transaction, which undoes the work unless Commit is reached.
class SqliteStore final : public Store {
 public:
  SqliteStore(const std::string& path, bool createMissing, const Say& say) {
    const int create = createMissing ? SQLITE_OPEN_CREATE : 0;
    // A failed open may still hand back a connection, so its error text is copied before it is
    // closed. Without SQLITE_OPEN_CREATE a missing file fails with SQLITE_CANTOPEN.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
      const bool missing = !createMissing && sqlite3_errcode(db_) == SQLITE_CANTOPEN;
      const std::string problem = missing            ? "no such archive (add, serve or token add makes one, or give --create)"
                                  : db_ != nullptr ? sqlite3_errmsg(db_)
                                                   : "out of memory";
      sqlite3_close(db_);
      throw StoreError("SQLite: " + path + ": " + problem, false);
    }
    sqlite3_busy_timeout(db_, 10000);
    try {
      Execute(db_, "PRAGMA journal_mode = WAL");
      Execute(db_, "PRAGMA synchronous = FULL");
      Execute(db_, "PRAGMA foreign_keys = ON");
      Migrate(say);
    } catch (...) {
      // The destructor does not run for a constructor that throws, so the connection is closed
      // here, after Migrate's transaction has rolled back.
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteStore() override {
    // sqlite3_close refuses a connection that still has statements, and the map would otherwise be
    // destroyed only after this body.
    prepared_.clear();
    sqlite3_close(db_);
  }

  // Stores the results in one transaction, all or none, and answers in their order. When an insert
  // returns no row the report is stored already: it is looked up by its SHA-256 and answered with
  // the stored id.
  std::vector<Added> Add(const std::vector<NewResult>& results) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Locals go in reverse order: the statements are reset, then an uncommitted transaction is
    // rolled back, then the lock is released.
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
    const std::string now = NowText();
    for (const NewResult& result : results) {
      Statement& insert = Prepared(queries::kInsertResult);
      insert.Bind(1, result.sha256).BindBytes(2, result.raw).Bind(3, result.name).Bind(4, result.machine);
      insert.Bind(5, result.program).Bind(6, result.notes).Bind(7, result.style).Bind(8, result.medianMilliseconds);
      insert.Bind(9, static_cast<long long>(result.countedRounds)).Bind(10, result.binarySha256);
      insert.Bind(11, result.releaseVersion).Bind(12, now).Bind(13, Folded(result.machine));
      const Processor& cpu = result.fields.processor;
      insert.Bind(14, cpu.vendor).Bind(15, cpu.family).Bind(16, cpu.model).Bind(17, cpu.stepping);
      insert.Bind(18, cpu.microcode).Bind(19, cpu.name).Bind(20, result.fields.system);
      insert.Bind(21, result.fields.toolchain).Bind(22, result.uploadedBy).Bind(23, ProcessorKey(cpu));
      if (insert.Step()) {
        added.push_back({insert.Integer(0), true, false});
        // The id has been read by now. This step ends the insert, which would otherwise still be
        // in progress at COMMIT.
        insert.Step();
        // Only a new result adds 1 to the count for its program and processor key; a repeated one
        // takes the path below.
        Statement& count = Prepared(queries::kAddCount);
        count.Bind(1, result.program).Bind(2, ProcessorKey(cpu)).Bind(3, 1LL);
        count.Step();
        continue;
      }
      Statement& existing = Prepared(queries::kResultBySha);
      existing.Bind(1, result.sha256);
      // The write lock is held since BEGIN, so no other process can delete the row between the two
      // statements.
      if (!existing.Step()) throw StoreError("a result vanished while it was added", false);
      const Result stored = ResultOf(existing);
      added.push_back({stored.id, false, OffersOtherFields(stored, result)});
    }
    // The generation moves once a call, however many results are new, and stays as it is when none
    // is.
    if (std::any_of(added.begin(), added.end(), [](const Added& a) { return a.isNew; }))
      Prepared(queries::kNextGeneration).Step();
    transaction.Commit();
    return added;
  }

  std::vector<Result> List(const Filter& filter) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const queries::Query query = queries::ListQuery(filter);
    // Prepared afresh, since the filter decides the text and the kept statements go by the address
    // of a constant.
    Statement list(db_, query.text.c_str());
    BindAll(list, query);
    std::vector<Result> results;
    while (list.Step()) results.push_back(ResultOf(list));
    // For a page before a cursor, the caller gets the rows in the reverse of the query's order.
    if (filter.cursor && filter.cursor->before) std::reverse(results.begin(), results.end());
    return results;
  }

  std::optional<Result> Get(long long id, bool withHidden) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement get(db_, queries::kResult);
    get.Bind(1, id).Bind(2, withHidden ? 1LL : 0LL);
    if (!get.Step()) return std::nullopt;
    return ResultOf(get);
  }

  std::optional<std::string> Raw(long long id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement get(db_, queries::kRaw);
    get.Bind(1, id);
    if (!get.Step()) return std::nullopt;
    // Text takes the blob with its length, so the report comes back byte for byte as Add bound it.
    return get.Text(0);
  }

  long long Count(const Filter& filter) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const queries::Query query = queries::CountQuery(filter);
    Statement count(db_, query.text.c_str());
    BindAll(count, query);
    count.Step();
    return count.Integer(0);
  }

  void Ping() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A database that cannot be read shows as the StoreError thrown here.
    Statement version(db_, queries::kSchemaVersion);
    version.Step();
  }

  long long Generation() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement& read = Prepared(queries::kGeneration);
    if (!read.Step()) throw StoreError("the archive holds no generation", false);
    const long long generation = read.Integer(0);
    read.Reset();  // so that it holds no snapshot of the database open between reads
    return generation;
  }

  std::vector<std::string> Programs() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement programs(db_, queries::kPrograms);
    std::vector<std::string> names;
    while (programs.Step()) names.push_back(programs.Text(0));
    return names;
  }

  std::vector<ProcessorCount> Processors() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement rows(db_, queries::kProcessors);
    std::vector<ProcessorCount> all;
    // The columns are not in the members' order: 2 to 6 and then 1 make the processor, 7 is the
    // count and 0 comes last. A change to the query's columns must be matched here.
    while (rows.Step())
      all.push_back({{rows.Text(2), rows.OptionalInteger(3), rows.OptionalInteger(4), rows.OptionalInteger(5),
                      rows.Text(6), rows.Text(1)},
                     rows.Integer(7),
                     rows.Text(0)});
    return all;
  }

  std::vector<VariantCount> Variants(const std::string& processorKey) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Columns 23 and 24 are read beside those that ResultOf takes, and must move if a result gains
    // a column before them.
    Statement rows(db_, queries::kVariants);
    rows.Bind(1, processorKey);
    std::vector<VariantCount> all;
    while (rows.Step()) all.push_back({ResultOf(rows), rows.Text(23), rows.Integer(24)});
    return all;
  }

  // The change, the count, the audit entry and the generation are committed together. When the
  // statement returns no row, the answer is false and nothing is logged.
  bool Moderate(Moderation what, long long id, const std::string& who) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction transaction(db_);
    Statement change(db_, what == Moderation::Hide ? queries::kHide : what == Moderation::Unhide ? queries::kUnhide : queries::kDelete);
    change.Bind(1, id);
    if (!change.Step()) return false;
    // The columns are gone after the next step, so they are copied out before the change is
    // stepped to its end.
    const std::string detail = ModerationDetail(change.Text(0), change.Text(1), change.Text(2));
    const std::string program = change.Text(0), key = change.Text(3);
    const long long shown = change.Integer(4);
    change.Step();
    // The fifth column says by how much the count for this program and key moves; 0 leaves the
    // count alone.
    if (shown != 0) {
      Statement count(db_, queries::kAddCount);
      count.Bind(1, program).Bind(2, key).Bind(3, shown);
      count.Step();
    }
    Audit(ActionName(what), who, id, detail);
    Statement(db_, queries::kNextGeneration).Step();
    transaction.Commit();
    return true;
  }

  std::vector<AuditEntry> Audit() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement rows(db_, queries::kAudit);
    std::vector<AuditEntry> all;
    while (rows.Step()) all.push_back({rows.Integer(0), rows.Text(1), rows.Text(2), rows.Text(3), rows.Integer(4), rows.Text(5)});
    return all;
  }

  TokenAdded AddToken(const Token& token, const std::string& hash, const std::string& who) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction transaction(db_);
    TokenAdded done = TokenAdded::NameTaken;
    // The first statement to return a row decides the outcome: added, else reissued. When neither
    // does, the name is taken, and the return without Commit rolls back.
    for (const char* text : {queries::kAddToken, queries::kReissueToken}) {
      Statement add(db_, text);
      add.Bind(1, token.name).Bind(2, hash).Bind(3, NowText()).Bind(4, std::string(ScopeName(token.scope)));
      add.Bind(5, token.expiresAt);
      if (add.ReturnedRow()) {
        done = text == queries::kAddToken ? TokenAdded::Added : TokenAdded::Reissued;
        break;
      }
    }
    if (done == TokenAdded::NameTaken) return done;
    // The 0 stands where a result's id would go, as the entry is about a token.
    Audit(done == TokenAdded::Added ? "token add" : "token reissue", who, 0, TokenDetail(token));
    transaction.Commit();
    return done;
  }

  bool RevokeToken(const std::string& name, const std::string& who) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction transaction(db_);
    Statement revoke(db_, queries::kRevokeToken);
    revoke.Bind(1, name);
    if (!revoke.ReturnedRow()) return false;
    Audit("token revoke", who, 0, name);
    transaction.Commit();
    return true;
  }

  std::optional<Token> TokenOf(const std::string& hash) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement row(db_, queries::kTokenOf);
    row.Bind(1, hash);
    if (!row.Step()) return std::nullopt;
    // Qualified, because inside the class the plain name finds the member function, which takes a
    // hash.
    return rvarchive::TokenOf(row);
  }

  std::vector<Token> Tokens() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement tokens(db_, queries::kTokens);
    std::vector<Token> all;
    while (tokens.Step()) all.push_back(rvarchive::TokenOf(tokens));
    return all;
  }

 private:
  class Transaction {
   public:
    // Takes the write lock at once, waiting as long as the busy timeout allows. With a plain BEGIN
    // the lock would be taken at the first write, which could fail as busy after the transaction
    // had already read.
    explicit Transaction(sqlite3* db) : db_(db) { Execute(db_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
      // Execute would throw, and a destructor that throws ends the program; an error from the
      // rollback is dropped instead.
      if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
      Execute(db_, "COMMIT");
      // Set after COMMIT has succeeded, so that a commit that fails is still rolled back.
      committed_ = true;
    }

   private:
    sqlite3* db_;
    bool committed_ = false;
  };

  // The first of query.params is $1, the second $2, so their order must be that of the numbers in
  // the text.
  static void BindAll(Statement& statement, const queries::Query& query) {
    int number = 0;
    for (const queries::Param& param : query.params) {
      ++number;
      if (const auto* integer = std::get_if<long long>(&param)) statement.Bind(number, *integer);
      else if (const auto* real = std::get_if<double>(&param)) statement.Bind(number, std::optional<double>(*real));
      else statement.Bind(number, std::get<std::string>(param));
    }
  }


  // An audit entry, in the caller's transaction.
  void Audit(const std::string& action, const std::string& who, long long resultId, const std::string& detail) {
    Statement add(db_, queries::kAddAudit);
    add.Bind(1, NowText()).Bind(2, who).Bind(3, action).Bind(4, resultId).Bind(5, detail);
    add.Step();
  }

  // Brings the schema up to date in one transaction: a step that fails leaves the archive at the
  // version it had, and a second process that opens it meanwhile waits, then reads the new
  // version.
  void Migrate(const Say& say) {
    Transaction transaction(db_);
    Execute(db_, schema::kCreateVersion);
    Execute(db_, schema::kFirstVersion);
    const long long at = [&] {
      Statement version(db_, queries::kSchemaVersion);  // finished before a step changes a table
      version.Step();
      return version.Integer(0);
    }();
    const auto steps = schema::Steps(schema::kSqlite);
    if (at > static_cast<long long>(steps.size()))
      throw StoreError("the archive is at schema version " + std::to_string(at) + ", made by a newer rvarchive (this one knows " +
                           std::to_string(steps.size()) + ")",
                       false);
    const auto began = std::chrono::steady_clock::now();
    // A new archive, at version 0, and one already up to date are handled without a message.
    const bool migrating = at > 0 && at < static_cast<long long>(steps.size()) && say;
    if (migrating) say(MigrationText(at, static_cast<long long>(steps.size())));
    // Version n means that the first n steps have run. An archive at 2 with 5 steps known runs
    // steps[2], steps[3] and steps[4], and is then marked 5.
    for (std::size_t step = static_cast<std::size_t>(at); step < steps.size(); ++step) {
      for (const std::string& statement : steps[step]) Execute(db_, statement);
      // The constant counts steps from 1, the vector from 0. Folded is C++, which a step's SQL
      // cannot call, so its values are filled in here, before later steps run. The names are read
      // to the end first, so that no update runs under an open read.
      if (step + 1 == schema::kFillsFoldedMachine) {
        std::vector<std::string> machines;
        Statement read(db_, queries::kMachines);
        while (read.Step()) machines.push_back(read.Text(0));
        Statement fold(db_, queries::kSetFoldedMachine);
        for (const std::string& machine : machines) {
          // SQLite refuses to bind to a statement that has been stepped and not reset.
          fold.Reset();
          fold.Bind(1, machine).Bind(2, Folded(machine));
          fold.Step();
        }
      }
      if (step + 1 == schema::kFillsProcessorKey) {
        struct Record {
          std::string vendor;
          long long family, model, stepping;
          std::string name;
        };
        std::vector<Record> records;
        Statement read(db_, queries::kProcessorRecords);
        while (read.Step()) records.push_back({read.Text(0), read.Integer(1), read.Integer(2), read.Integer(3), read.Text(4)});
        Statement identify(db_, queries::kSetProcessorKey);
        for (const Record& r : records) {
          // A negative number stands for an unknown one: -1 becomes absent, 6 stays 6.
          const auto known = [](long long n) { return n < 0 ? std::optional<int>() : std::optional<int>(static_cast<int>(n)); };
          const Processor cpu = Identified({r.vendor, known(r.family), known(r.model), known(r.stepping), "", r.name});
          identify.Reset();
          // The record is bound as it was read, negative numbers included, beside what Identified
          // made of it.
          identify.Bind(1, r.vendor).Bind(2, r.family).Bind(3, r.model).Bind(4, r.stepping).Bind(5, r.name);
          identify.Bind(6, cpu.vendor).Bind(7, cpu.name).Bind(8, ProcessorKey(cpu));
          identify.Step();
        }
      }
    }
    Statement set(db_, queries::kSetSchemaVersion);
    set.Bind(1, static_cast<long long>(steps.size()));
    set.Step();
    transaction.Commit();
    if (migrating)
      say("migrated in " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count()) + " ms");
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  // Add's statements and the generation's read, each prepared once, by its text's address (every
  // text is a constant), and reset for each use.
  std::map<const char*, std::unique_ptr<Statement>> prepared_;

  // The statement for a constant text, made at first use and handed out reset. A second call with
  // the same text gives the same statement and drops its current row, so values must be read
  // before that. If preparing throws, the entry stays empty and the next call tries again.
  Statement& Prepared(const char* text) {
    std::unique_ptr<Statement>& statement = prepared_[text];
    if (!statement) statement = std::make_unique<Statement>(db_, text);
    statement->Reset();
    return *statement;
  }
};

}  // namespace

// When this returns, the schema is up to date; a failure to open or migrate comes out as an
// exception, with the connection closed.
std::unique_ptr<Store> OpenSqlite(const std::string& path, bool createMissing, const Say& say) {
  return std::make_unique<SqliteStore>(path, createMissing, say);
}

}  // namespace rvarchive
