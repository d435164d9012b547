// The archive on a PostgreSQL server, for many writers: one connection a process, its statements
// prepared once; a connection lost is reported as the server being unavailable, and the server's
// pages open a new one on the next request.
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
// Methods run these by name, so a name misspelt in a call shows only when that call runs. The list
// statements and insert_rounds are prepared apart from this table, in the constructor.
const Named kStatements[] = {
    {"schema_version", queries::kSchemaVersion}, {"set_schema_version", queries::kSetSchemaVersion},
    {"insert_result", queries::kInsertResult},   {"result_by_sha", queries::kResultBySha},
    {"insert_run", queries::kInsertRun},         {"insert_round", queries::kInsertRound},
    {"result", queries::kResult},                {"raw", queries::kRaw},
    {"count", queries::kCount},                  {"programs", queries::kPrograms},
    {"add_token", queries::kAddToken},           {"revoke_token", queries::kRevokeToken},
    {"token_valid", queries::kTokenValid},       {"tokens", queries::kTokens},
};
// Serialises the schema's steps between processes that open one database at once.
constexpr long long kMigrationLock = 0x72766172;

// Shared by the constructor and List so that their names agree: median descending is "list_3_1".
// The number is the place in Filter::Sort.
std::string ListName(int sort, int descending) {
  return "list_" + std::to_string(sort) + "_" + std::to_string(descending);
}

// Connection failures and the server shutting down (SQLSTATE classes 08 and 57) mean "try later".
[[noreturn]] void Rethrow() {
  // Throws the exception being handled again to sort it by type, so it may be called only from
  // within a catch. The special classes come before pqxx::failure, their base, and an exception
  // outside that family passes through unchanged.
  try {
    throw;
  } catch (const pqxx::broken_connection& error) {
    throw StoreError(std::string("PostgreSQL: ") + error.what(), true);
  } catch (const pqxx::in_doubt_error& error) {
    // The connection was lost during a commit, so the transaction may or may not have taken
    // effect. Sending the same reports again is harmless: those already stored are found by their
    // hash.
    throw StoreError(std::string("PostgreSQL: ") + error.what(), true);
  } catch (const pqxx::sql_error& error) {
    const std::string state = error.sqlstate();
    // The first two characters are the class: 57P01, a shutdown by the administrator, counts as
    // away; 23505, a unique violation, does not.
    const bool away = state.rfind("08", 0) == 0 || state.rfind("57", 0) == 0;
    throw StoreError(std::string("PostgreSQL: ") + error.what(), away);
  } catch (const pqxx::failure& error) {
    throw StoreError(std::string("PostgreSQL: ") + error.what(), false);
  }
}

// Reads columns by position, so the result statement and all the list statements have to select
// these twelve in this order.
Result ResultOf(const pqxx::row& row) {
  Result result;
  result.id = row[0].as<long long>();
  result.sha256 = row[1].as<std::string>();
  result.name = row[2].as<std::string>();
  result.machine = row[3].as<std::string>();
  result.program = row[4].as<std::string>();
  result.notes = row[5].as<std::string>();
  result.style = row[6].as<std::string>();
  result.addedAt = row[7].as<std::string>();
  result.binarySha256 = row[8].as<std::string>();
  result.releaseVersion = row[9].as<std::string>();
  // Reading a NULL as a double would throw; a result without a median keeps an empty optional.
  if (!row[10].is_null()) result.medianMilliseconds = row[10].as<double>();
  result.countedRounds = row[11].as<int>();
  return result;
}

// A connection runs one transaction at a time, so each operation holds the mutex for the whole of
// its own, and a slow one makes the others wait. A lost connection is not reopened here: the
// object is of no more use and its owner has to make a new one.
class PostgresStore final : public Store {
  // Runs `work` under the connection's lock, its failures as StoreErrors.
  template <typename Work>
  auto Guarded(Work work) {
    // Taken before the transaction begins and released after it has ended, as that lives inside
    // `work`. The mutex is not recursive: `work` must not call another public method, or it waits
    // for itself.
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
  // The try covers the initialiser too, so a connection that cannot be made also arrives as a
  // StoreError. Migrate has to come first, because PostgreSQL checks that the tables exist when it
  // prepares a statement.
  explicit PostgresStore(const std::string& url) try : connection_(url) {
    Migrate();
    for (const Named& statement : kStatements) connection_.prepare(statement.name, statement.text);
    connection_.prepare("insert_rounds", queries::InsertRounds());
    // A sort order cannot be a bound parameter, so each of the 4 sorts has a statement for each
    // direction, 8 in all. A new Filter::Sort value needs this bound raised and a new row in
    // kList.
    for (int sort = 0; sort < 4; ++sort)
      for (int descending = 0; descending < 2; ++descending)
        connection_.prepare(ListName(sort, descending), queries::kList[sort][descending]);
  } catch (const StoreError&) {
    throw;
  } catch (...) {
    Rethrow();
  }

  std::vector<Added> Add(const std::vector<NewResult>& results) override {
    return Guarded([&] {
      // Rolled back when destroyed without a commit, so a throw anywhere below stores none of the
      // results.
      pqxx::work work(connection_);
      std::vector<Added> added;
      const std::string now = NowText();
      for (const NewResult& r : results) {
        const pqxx::result inserted =
            work.exec_prepared("insert_result", r.sha256, pqxx::binarystring(r.raw.data(), r.raw.size()), r.name,
                               r.machine, r.program, r.notes, r.style, r.medianMilliseconds, r.countedRounds,
                               r.binarySha256, r.releaseVersion, now);
        // No row back means the hash is stored already: its id is looked up and its runs are left
        // alone. For the same report twice in one call, the first gives a new id with true, the
        // second that id with false, as a transaction sees its own inserts.
        if (inserted.empty()) {
          const pqxx::result existing = work.exec_prepared("result_by_sha", r.sha256);
          if (existing.empty()) throw StoreError("a result vanished while it was added", false);
          added.push_back({existing[0][0].as<long long>(), false});
          continue;
        }
        const long long id = inserted[0][0].as<long long>();
        for (const NewRun& run : r.runs) {
          const long long runId = work.exec_prepared("insert_run", id, run.number, run.startLine, run.depth, run.style,
                                                     run.complete ? 1 : 0, run.totalMilliseconds)[0][0]
                                      .as<long long>();
          // The batch statement has a fixed number of placeholders and fits only a run of exactly
          // that many rounds, which it stores in one round trip. Other runs, shorter or longer, go
          // a round at a time.
          if (static_cast<int>(run.rounds.size()) == queries::kRoundsAStatement) {
            std::vector<long long> values;
            for (const NewRound& round : run.rounds)
              values.insert(values.end(), {runId, round.number, round.milliseconds, round.holdsNestedRun ? 1 : 0, round.line});
            work.exec_prepared("insert_rounds", pqxx::prepare::make_dynamic_params(values));
            continue;
          }
          for (const NewRound& round : run.rounds)
            work.exec_prepared("insert_round", runId, round.number, round.milliseconds, round.holdsNestedRun ? 1 : 0,
                               round.line);
        }
        added.push_back({id, true});
      }
      work.commit();
      return added;
    });
  }

  std::vector<Result> List(const Filter& filter) override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      // An empty machine gives the pattern "%%", which matches any text. A negative limit becomes
      // kNoLimit, so one statement serves both limited and full lists.
      const pqxx::result rows =
          work.exec_prepared(ListName(static_cast<int>(filter.sort), filter.descending ? 1 : 0), filter.program,
                             LikePattern(filter.machine), filter.limit < 0 ? kNoLimit : filter.limit,
                             filter.offset);
      std::vector<Result> results;
      for (const pqxx::row& row : rows) results.push_back(ResultOf(row));
      return results;
    });
  }

  std::optional<Result> Get(long long id) override {
    return Guarded([&]() -> std::optional<Result> {
      pqxx::read_transaction work(connection_);
      const pqxx::result rows = work.exec_prepared("result", id);
      if (rows.empty()) return std::nullopt;
      return ResultOf(rows[0]);
    });
  }

  std::optional<std::string> Raw(long long id) override {
    return Guarded([&]() -> std::optional<std::string> {
      pqxx::read_transaction work(connection_);
      const pqxx::result rows = work.exec_prepared("raw", id);
      if (rows.empty()) return std::nullopt;
      // Decodes the column back to the report's own bytes; read as a plain string it would be
      // PostgreSQL's escaped text. str() copies them, so they outlive the query's result.
      return pqxx::binarystring(rows[0][0]).str();
    });
  }

  long long Count(const Filter& filter) override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      return work.exec_prepared("count", filter.program, LikePattern(filter.machine))[0][0].as<long long>();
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

  bool AddToken(const std::string& name, const std::string& hash) override {
    return Guarded([&] {
      pqxx::work work(connection_);
      // The statement's answer tells the outcome: a row back means the token was added, none that
      // the name is taken. RevokeToken reads its answer in the same way.
      const bool added = !work.exec_prepared("add_token", name, hash, NowText()).empty();
      work.commit();
      return added;
    });
  }

  bool RevokeToken(const std::string& name) override {
    return Guarded([&] {
      pqxx::work work(connection_);
      const bool found = !work.exec_prepared("revoke_token", name).empty();
      work.commit();
      return found;
    });
  }

  bool TokenValid(const std::string& hash) override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      return !work.exec_prepared("token_valid", hash).empty();
    });
  }

  std::vector<Token> Tokens() override {
    return Guarded([&] {
      pqxx::read_transaction work(connection_);
      std::vector<Token> all;
      for (const pqxx::row& row : work.exec_prepared("tokens"))
        all.push_back({row[0].as<std::string>(), row[1].as<int>() != 0, row[2].as<std::string>()});
      return all;
    });
  }

 private:
  // Creating the version table, the steps and the new version number share one transaction.
  // PostgreSQL rolls back table changes too, so a step that fails leaves the database as it was.
  void Migrate() {
    pqxx::work work(connection_);
    // Has to come before the version is read. A second process waits here until the first commits,
    // then reads the new version and finds no step left to run. The lock goes with the
    // transaction, on failure as well.
    work.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
    work.exec(schema::kCreateVersion);
    work.exec(schema::kFirstVersion);
    const long long at = work.exec(queries::kSchemaVersion)[0][0].as<long long>();
    const auto steps = schema::Steps(schema::kPostgres);
    if (at > static_cast<long long>(steps.size()))
      throw StoreError("the archive is at schema version " + std::to_string(at) +
                           ", made by a newer rvarchive (this one knows " + std::to_string(steps.size()) + ")",
                       false);
    // The version is also the index of the next step: a new database is at 0 and starts with
    // steps[0], which is step 1; one at version 1 of 1 runs nothing.
    for (std::size_t step = static_cast<std::size_t>(at); step < steps.size(); ++step)
      for (const std::string& statement : steps[step]) work.exec(statement);
    work.exec_params(queries::kSetSchemaVersion, static_cast<long long>(steps.size()));
    work.commit();
  }

  pqxx::connection connection_;
  std::mutex mutex_;
};

}  // namespace

// Returns a store whose schema is current and whose statements are prepared, or throws.
std::unique_ptr<Store> OpenPostgres(const std::string& url) {
  return std::make_unique<PostgresStore>(url);
}

}  // namespace rvarchive
