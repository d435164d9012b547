// The archive on a PostgreSQL server, for many writers: one connection a process, its statements
// prepared once; a connection lost is reported as the server being unavailable, and the server's
// pages open a new one on the next request.
#include <algorithm>
#include <chrono>
#include <pqxx/pqxx>

#include <mutex>

#include "queries.h"
#include "schema.h"
#include "store.h"
#include "store_common.h"

namespace rvarchive {
namespace {

// Statements under the names the code uses for them.
struct Named {
  const char* name;
  const char* text;
};
// The names are what exec_prepared is called with. "hide", "unhide" and "delete" must stay equal
// to what ActionName returns, as Moderate uses that one text both to find its statement and as the
// audit entry's action.
const Named kStatements[] = {
    {"insert_result", queries::kInsertResult}, {"result_by_sha", queries::kResultBySha},
    {"result", queries::kResult},               {"raw", queries::kRaw},
    {"add_count", queries::kAddCount},          {"programs", queries::kPrograms},
    {"processors", queries::kProcessors},       {"variants", queries::kVariants},
    {"hide", queries::kHide},
    {"unhide", queries::kUnhide},               {"delete", queries::kDelete},
    {"add_audit", queries::kAddAudit},          {"audit", queries::kAudit},
    {"add_token", queries::kAddToken},          {"reissue_token", queries::kReissueToken},
    {"revoke_token", queries::kRevokeToken},    {"token_of", queries::kTokenOf},
    {"tokens", queries::kTokens},              {"generation", queries::kGeneration},
    {"next_generation", queries::kNextGeneration},
};
// Serialises the schema's steps between processes that open one database at once.
constexpr long long kMigrationLock = 0x72766172;

// A query's parameters as the text PostgreSQL reads each from: a real with every digit it holds.
std::vector<std::string> Texts(const queries::Query& query) {
  // The order of the parameters is kept, as the query's text refers to them by position.
  std::vector<std::string> texts;
  for (const queries::Param& param : query.params) {
    if (const auto* integer = std::get_if<long long>(&param)) {
      texts.push_back(std::to_string(*integer));
    } else if (const auto* real = std::get_if<double>(&param)) {
      char text[32];
      // 17 significant digits bring the same double back when read: 0.1 goes as
      // 0.10000000000000001. The longest such text has 24 characters, so 32 hold it.
      std::snprintf(text, sizeof text, "%.17g", *real);
      texts.emplace_back(text);
    } else {
      texts.push_back(std::get<std::string>(param));
    }
  }
  return texts;
}

// Connection failures, the server shutting down and its resources spent, a full disk among them
// (SQLSTATE classes 08, 57 and 53), mean "try later".
[[noreturn]] void Rethrow() {
  // Works only inside a catch block, where there is an exception to throw again; outside one it
  // would end the program. The specific types stand before pqxx::failure, their base, which would
  // otherwise take them all. An exception of another kind, such as std::bad_alloc, matches none
  // and goes on unchanged.
  try {
    throw;
  } catch (const pqxx::broken_connection& error) {
    throw StoreError(std::string("PostgreSQL: ") + error.what(), true);
  } catch (const pqxx::in_doubt_error& error) {
    // The connection went while a commit was under way, so the change may or may not have been
    // made.
    throw StoreError(std::string("PostgreSQL: ") + error.what(), true);
  } catch (const pqxx::sql_error& error) {
    const std::string state = error.sqlstate();
    // The class is the first two characters of the state: "53100", a full disk, counts as away,
    // while "23505", a broken unique constraint, does not.
    const bool away = state.rfind("08", 0) == 0 || state.rfind("57", 0) == 0 || state.rfind("53", 0) == 0;
    throw StoreError(std::string("PostgreSQL: ") + error.what(), away);
  } catch (const pqxx::failure& error) {
    throw StoreError(std::string("PostgreSQL: ") + error.what(), false);
  }
}

std::optional<int> OptionalInt(const pqxx::field& field) {
  // Reading a null with as() throws, so it is tested for first.
  if (field.is_null()) return std::nullopt;
  return field.as<int>();
}

// A row read as ResultFromRow reads one.
struct RowReader {
  // Only a reference: the row must outlive the reader, as it does in ResultOf.
  const pqxx::row& row;
  std::string Text(int column) const { return row[column].as<std::string>(); }
  long long Integer(int column) const { return row[column].as<long long>(); }
  std::optional<int> OptionalInteger(int column) const { return OptionalInt(row[column]); }
  std::optional<double> Real(int column) const {
    if (row[column].is_null()) return std::nullopt;
    return row[column].as<double>();
  }
};

Result ResultOf(const pqxx::row& row) {
  RowReader reader{row};
  return ResultFromRow(reader);
}

Token TokenOf(const pqxx::row& row) {
  // The columns are name, revoked, time added, scope and expiry, in the order of Token's members.
  // A scope other than "admin" reads as Upload, the lesser one.
  return {row[0].as<std::string>(), row[1].as<int>() != 0, row[2].as<std::string>(), ScopeNamed(row[3].as<std::string>()),
          row[4].as<std::string>()};
}

// An audit entry, in the caller's transaction.
void Audit(pqxx::work& work, const std::string& action, const std::string& who, long long resultId,
           const std::string& detail) {
  // Nothing is committed here, so the entry is kept or rolled back together with the change it
  // records.
  work.exec_prepared("add_audit", NowText(), who, action, resultId, detail);
}

class PostgresStore final : public Store {
  // Runs `work` under the connection's lock, its failures as StoreErrors.
  template <typename Work>
  auto Guarded(Work work) {
    // A connection carries one transaction at a time, so the lock is held for the whole of `work`,
    // which opens and ends its transaction inside. The mutex is not recursive: a method called
    // from within another's `work` would deadlock if it used Guarded too.
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      return work();
    } catch (const StoreError&) {
      throw;
    } catch (...) {
      Rethrow();
    }
  }

 public:
  // The try stands before the initialiser list so that a failure to connect is also turned into a
  // StoreError, not only one in the body.
  PostgresStore(const std::string& url, const Say& say) try : connection_(url) {
    Migrate(say);
    // The server checks a statement against the tables it names when preparing it, so the
    // migration has to come first.
    for (const Named& statement : kStatements) connection_.prepare(statement.name, statement.text);

  } catch (const StoreError&) {
    throw;
  } catch (...) {
    Rethrow();
  }

  std::vector<Added> Add(const std::vector<NewResult>& results) override {
    return Guarded([&] {
      pqxx::work work(connection_);
      std::vector<Added> added;
      // Taken once, so all results of one call carry the same time.
      const std::string now = NowText();
      for (const NewResult& r : results) {
        const Processor& cpu = r.fields.processor;
        // The insert gives back the new id, or no row when the report is already stored. For a new
        // report followed by a stored one with id 7, `added` becomes {new id, true, false} and {7,
        // false, ...}, in the order of `results`.
        const pqxx::result inserted = work.exec_prepared(
            "insert_result", r.sha256, pqxx::binarystring(r.raw.data(), r.raw.size()), r.name, r.machine, r.program,
            r.notes, r.style, r.medianMilliseconds, r.countedRounds, r.binarySha256, r.releaseVersion, now,
            Folded(r.machine), cpu.vendor, cpu.family, cpu.model, cpu.stepping, cpu.microcode, cpu.name, r.fields.system,
            r.fields.toolchain, r.uploadedBy, ProcessorKey(cpu));
        if (!inserted.empty()) {
          added.push_back({inserted[0][0].as<long long>(), true, false});
          work.exec_prepared("add_count", r.program, ProcessorKey(cpu), 1);
          continue;
        }
        const pqxx::result existing = work.exec_prepared("result_by_sha", r.sha256);
        // Throwing leaves the transaction uncommitted, so the results inserted earlier in this
        // call are rolled back as well.
        if (existing.empty()) throw StoreError("a result vanished while it was added", false);
        const Result stored = ResultOf(existing[0]);
        added.push_back({stored.id, false, OffersOtherFields(stored, r)});
      }
      // Once for the whole call, however many results are new; a call that only found stored ones
      // leaves the generation as it was.
      if (std::any_of(added.begin(), added.end(), [](const Added& a) { return a.isNew; }))
        work.exec_prepared("next_generation");
      work.commit();
      return added;
    });
  }

  std::vector<Result> List(const Filter& filter) override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      const queries::Query query = queries::ListQuery(filter);
      // The number of parameters depends on the filter, hence the dynamic list. The vector Texts
      // returns is a temporary, alive until the end of this statement, so the query has to run in
      // the same statement.
      const pqxx::result rows = work.exec_params(query.text, pqxx::prepare::make_dynamic_params(Texts(query)));
      std::vector<Result> results;
      for (const pqxx::row& row : rows) results.push_back(ResultOf(row));
      // Rows before a cursor are read going away from it, so that a limit keeps the nearest ones.
      // In the order of ids, 3 rows before id 10 arrive as 9, 8, 7 and are returned as 7, 8, 9.
      if (filter.cursor && filter.cursor->before) std::reverse(results.begin(), results.end());
      return results;
    });
  }

  std::optional<Result> Get(long long id, bool withHidden) override {
    return Guarded([&]() -> std::optional<Result> {
      pqxx::read_transaction work(connection_);
      const pqxx::result rows = work.exec_prepared("result", id, withHidden ? 1 : 0);
      if (rows.empty()) return std::nullopt;
      return ResultOf(rows[0]);
    });
  }

  std::optional<std::string> Raw(long long id) override {
    return Guarded([&]() -> std::optional<std::string> {
      pqxx::read_transaction work(connection_);
      const pqxx::result rows = work.exec_prepared("raw", id);
      if (rows.empty()) return std::nullopt;
      // The server sends the bytes in an escaped text form, which binarystring decodes: \x6869
      // becomes "hi". Reading the field as a plain string would give the escaped form.
      return pqxx::binarystring(rows[0][0]).str();
    });
  }

  long long Count(const Filter& filter) override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      const queries::Query query = queries::CountQuery(filter);
      return work.exec_params(query.text, pqxx::prepare::make_dynamic_params(Texts(query)))[0][0].as<long long>();
    });
  }

  void Ping() override {
    Guarded([&] {
      pqxx::read_transaction work(connection_);
      work.exec(queries::kSchemaVersion);
      return 0;
    });
  }

  long long Generation() override {
    return Guarded([&] {
      pqxx::nontransaction work(connection_);  // one statement: no transaction around it to wait for
      const pqxx::result rows = work.exec_prepared("generation");
      if (rows.empty()) throw StoreError("the archive holds no generation", false);
      return rows[0][0].as<long long>();
    });
  }

  std::vector<std::string> Programs() override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      std::vector<std::string> names;
      for (const pqxx::row& row : work.exec_prepared("programs")) names.push_back(row[0].as<std::string>());
      return names;
    });
  }

  std::vector<ProcessorCount> Processors() override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      std::vector<ProcessorCount> all;
      // The columns are key, name, vendor, family, model, stepping, microcode and count. Processor
      // has its name last, so column 1 is read after columns 2 to 6.
      for (const pqxx::row& row : work.exec_prepared("processors"))
        all.push_back({{row[2].as<std::string>(), OptionalInt(row[3]), OptionalInt(row[4]),
                        OptionalInt(row[5]), row[6].as<std::string>(), row[1].as<std::string>()},
                       row[7].as<long long>(),
                       row[0].as<std::string>()});
      return all;
    });
  }

  std::vector<VariantCount> Variants(const std::string& processorKey) override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      std::vector<VariantCount> all;
      // Columns 0 to 22 are those ResultFromRow reads, with the raw report and the count after
      // them. A column added to a result moves both, so 23 and 24 must change with it.
      for (const pqxx::row& row : work.exec_prepared("variants", processorKey))
        all.push_back({ResultOf(row), pqxx::binarystring(row[23]).str(), row[24].as<long long>()});
      return all;
    });
  }

  bool Moderate(Moderation what, long long id, const std::string& who) override {
    return Guarded([&] {
      pqxx::work work(connection_);
      const pqxx::result changed = work.exec_prepared(ActionName(what), id);  // prepared by the action's name
      // Leaving without a commit rolls the transaction back, so no audit entry or new generation
      // comes of a request that changed nothing.
      if (changed.empty()) return false;
      // Qualified because the member Audit() hides the function of that name.
      rvarchive::Audit(work, ActionName(what), who, id,
                       ModerationDetail(changed[0][0].as<std::string>(), changed[0][1].as<std::string>(),
                                        changed[0][2].as<std::string>()));
      // Column 4 is the amount the change adds to the count for this program and processor key; at
      // 0 the count is left alone.
      if (const long long shown = changed[0][4].as<long long>(); shown != 0)
        work.exec_prepared("add_count", changed[0][0].as<std::string>(), changed[0][3].as<std::string>(), shown);
      // In the same transaction as the change, so other connections see the new generation and the
      // changed result together or neither.
      work.exec_prepared("next_generation");
      work.commit();
      return true;
    });
  }

  std::vector<AuditEntry> Audit() override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      std::vector<AuditEntry> all;
      for (const pqxx::row& row : work.exec_prepared("audit"))
        all.push_back({row[0].as<long long>(), row[1].as<std::string>(), row[2].as<std::string>(),
                       row[3].as<std::string>(), row[4].as<long long>(), row[5].as<std::string>()});
      return all;
    });
  }

  TokenAdded AddToken(const Token& token, const std::string& hash, const std::string& who) override {
    return Guarded([&] {
      pqxx::work work(connection_);
      const std::string now = NowText(), scope = ScopeName(token.scope);
      // Stands unless one of the two statements gives a row back. The plain add is tried first,
      // and the reissue only when it added nothing. For a name whose token is still valid both
      // come back empty, and the call ends without a commit or an audit entry.
      TokenAdded done = TokenAdded::NameTaken;
      if (!work.exec_prepared("add_token", token.name, hash, now, scope, token.expiresAt).empty())
        done = TokenAdded::Added;
      else if (!work.exec_prepared("reissue_token", token.name, hash, now, scope, token.expiresAt).empty())
        done = TokenAdded::Reissued;
      if (done == TokenAdded::NameTaken) return done;
      rvarchive::Audit(work, done == TokenAdded::Added ? "token add" : "token reissue", who, 0, TokenDetail(token));
      work.commit();
      return done;
    });
  }

  bool RevokeToken(const std::string& name, const std::string& who) override {
    return Guarded([&] {
      pqxx::work work(connection_);
      // No row means no valid token of that name, so revoking one a second time returns false and
      // adds no second audit entry.
      if (work.exec_prepared("revoke_token", name).empty()) return false;
      rvarchive::Audit(work, "token revoke", who, 0, name);
      work.commit();
      return true;
    });
  }

  std::optional<Token> TokenOf(const std::string& hash) override {
    return Guarded([&]() -> std::optional<Token> {
      pqxx::read_transaction work(connection_);
      const pqxx::result rows = work.exec_prepared("token_of", hash);
      if (rows.empty()) return std::nullopt;
      return rvarchive::TokenOf(rows[0]);
    });
  }

  std::vector<Token> Tokens() override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      std::vector<Token> all;
      for (const pqxx::row& row : work.exec_prepared("tokens")) all.push_back(rvarchive::TokenOf(row));
      return all;
    });
  }

 private:
  void Migrate(const Say& say) {
    // One transaction holds all the steps, the filling of new columns and the version number.
    // PostgreSQL rolls back changes to tables too, so a failure anywhere leaves the archive at the
    // version it had.
    pqxx::work work(connection_);
    // Held until the transaction ends, and taken before the version table is made, as two
    // processes creating it at once can collide. A process that waited here then reads the version
    // the other one committed and finds no steps left to run.
    work.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
    work.exec(schema::kCreateVersion);
    work.exec(schema::kFirstVersion);
    const long long at = work.exec(queries::kSchemaVersion)[0][0].as<long long>();
    const auto steps = schema::Steps(schema::kPostgres);
    // Without this check the loop would run no step, but the version written after it would be
    // lowered: an archive at 9 opened by a program with 7 steps would be marked 7.
    if (at > static_cast<long long>(steps.size()))
      throw StoreError("the archive is at schema version " + std::to_string(at) +
                           ", made by a newer rvarchive (this one knows " + std::to_string(steps.size()) + ")",
                       false);
    const auto began = std::chrono::steady_clock::now();
    // False for an archive at version 0, which runs every step without a notice, and when no `say`
    // was given.
    const bool migrating = at > 0 && at < static_cast<long long>(steps.size()) && say;
    if (migrating) say(MigrationText(at, static_cast<long long>(steps.size())));
    // The step at index n takes version n to n + 1. From version 3 with 5 steps, those at 3 and 4
    // run, and the archive ends at 5.
    for (std::size_t step = static_cast<std::size_t>(at); step < steps.size(); ++step) {
      for (const std::string& statement : steps[step]) work.exec(statement);
      // Runs right after the statements of the step that reaches this version, and only when the
      // migration passes through it. The rows are filled from here because Folded is the program's
      // own function, which SQL cannot call.
      if (step + 1 == schema::kFillsFoldedMachine)
        for (const pqxx::row& row : work.exec(queries::kMachines))
          work.exec_params(queries::kSetFoldedMachine, row[0].as<std::string>(), Folded(row[0].as<std::string>()));
      if (step + 1 == schema::kFillsProcessorKey)
        for (const pqxx::row& row : work.exec(queries::kProcessorRecords)) {
          // A negative number in these columns stands for a value not known.
          const auto known = [&](int i) {
            const long long n = row[i].as<long long>();
            return n < 0 ? std::optional<int>() : std::optional<int>(static_cast<int>(n));
          };
          const Processor cpu =
              Identified({row[0].as<std::string>(), known(1), known(2), known(3), "", row[4].as<std::string>()});
          // The first five values are the record as it was read, negative numbers included, to
          // match the results that hold it; the vendor, name and key after them come from the
          // identified processor.
          work.exec_params(queries::kSetProcessorKey, row[0].as<std::string>(), row[1].as<long long>(),
                           row[2].as<long long>(), row[3].as<long long>(), row[4].as<std::string>(), cpu.vendor, cpu.name,
                           ProcessorKey(cpu));
        }
    }
    work.exec_params(queries::kSetSchemaVersion, static_cast<long long>(steps.size()));
    // Makes the new schema visible and releases the lock, so the closing notice is given only for
    // a migration that has taken effect.
    work.commit();
    if (migrating)
      say("migrated in " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count()) + " ms");
  }

  pqxx::connection connection_;
  // Guarded holds it around each use of the connection; the constructor needs no lock, as no other
  // thread can have the object yet.
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgres(const std::string& url, const Say& say) {
  // Returns with the schema up to date and the statements prepared; a failure is thrown, not
  // returned as null.
  return std::make_unique<PostgresStore>(url, say);
}

}  // namespace rvarchive
