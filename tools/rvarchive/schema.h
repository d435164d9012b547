// The schema as steps: step N takes a database from version N - 1 to N. A database records the
// version it is at; opening one applies the steps it lacks, in one transaction, and refuses a
// database made by a newer rvarchive. Each database's column types, same tables and columns.
#pragma once

#include <string>
#include <vector>

namespace rvarchive::schema {

struct Types {
  const char* id;     // a row id the database assigns
  const char* bytes;  // the raw report
  const char* real;
};

inline constexpr Types kSqlite{"INTEGER PRIMARY KEY", "BLOB", "REAL"};
inline constexpr Types kPostgres{"BIGSERIAL PRIMARY KEY", "BYTEA", "DOUBLE PRECISION"};

// The statements of each step, for a database's types.
inline std::vector<std::vector<std::string>> Steps(const Types& t) {
  const std::string id = t.id, bytes = t.bytes, real = t.real;
  return {
      // 1: results, their runs and rounds, upload tokens.
      {"CREATE TABLE results (id " + id + ", sha256 TEXT NOT NULL UNIQUE, raw " + bytes +
           " NOT NULL, name TEXT NOT NULL, machine TEXT NOT NULL, program TEXT NOT NULL, notes TEXT NOT NULL, "
           "style TEXT NOT NULL, median_ms " + real +
           ", counted_rounds INTEGER NOT NULL, binary_sha256 TEXT NOT NULL, release_version TEXT NOT NULL, "
           "added_at TEXT NOT NULL)",
       "CREATE INDEX results_program ON results (program, id)",
       "CREATE TABLE runs (id " + id +
           ", result_id BIGINT NOT NULL REFERENCES results (id) ON DELETE CASCADE, number INTEGER NOT NULL, "
           "start_line INTEGER NOT NULL, depth INTEGER NOT NULL, style TEXT NOT NULL, complete INTEGER NOT NULL, "
           "total_ms BIGINT NOT NULL)",
       "CREATE INDEX runs_result ON runs (result_id)",
       "CREATE TABLE rounds (run_id BIGINT NOT NULL REFERENCES runs (id) ON DELETE CASCADE, number INTEGER NOT NULL, "
       "ms BIGINT NOT NULL, holds_nested_run INTEGER NOT NULL, line INTEGER NOT NULL)",
       "CREATE INDEX rounds_run ON rounds (run_id)",
       "CREATE TABLE tokens (id " + id +
           ", name TEXT NOT NULL UNIQUE, hash TEXT NOT NULL, revoked INTEGER NOT NULL, added_at TEXT NOT NULL)"},
  };
}

inline constexpr char kCreateVersion[] = "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
inline constexpr char kFirstVersion[] = "INSERT INTO schema_version SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM schema_version)";

}  // namespace rvarchive::schema
