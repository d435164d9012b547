// The schema as steps: step N takes a database from version N - 1 to N. A database records the
// version it is at; opening one applies the steps it lacks, in one transaction, and refuses a
// database made by a newer rvarchive. Each database's column types, same tables and columns.
#pragma once

#include <cstddef>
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
      // 2: the raw report the one source of runs and rounds (their tables go); the machine folded
      // for its filter (filled by the program: kFillsFoldedMachine); processor, system and
      // toolchain; who uploaded each result and whether it is hidden; token scopes and expiry; the
      // audit of changes. The list page's count, programs and processors read two narrow indexes
      // that hold every column they filter and group by, not the wide rows with their reports.
      {"DROP TABLE rounds", "DROP TABLE runs",
       "ALTER TABLE results ADD COLUMN machine_folded TEXT NOT NULL DEFAULT ''",
       "ALTER TABLE results ADD COLUMN cpu_vendor TEXT NOT NULL DEFAULT ''",
       "ALTER TABLE results ADD COLUMN cpu_family INTEGER", "ALTER TABLE results ADD COLUMN cpu_model INTEGER",
       "ALTER TABLE results ADD COLUMN cpu_stepping INTEGER",
       "ALTER TABLE results ADD COLUMN cpu_microcode TEXT NOT NULL DEFAULT ''",
       "ALTER TABLE results ADD COLUMN cpu_name TEXT NOT NULL DEFAULT ''",
       "ALTER TABLE results ADD COLUMN system TEXT NOT NULL DEFAULT ''",
       "ALTER TABLE results ADD COLUMN toolchain TEXT NOT NULL DEFAULT ''",
       "ALTER TABLE results ADD COLUMN uploaded_by TEXT NOT NULL DEFAULT ''",
       "ALTER TABLE results ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0",
       "CREATE INDEX results_cpu ON results (cpu_name, id)",
       "CREATE INDEX results_listing ON results (hidden, program, cpu_name, machine_folded)",
       "CREATE INDEX results_processors ON results (hidden, cpu_name, cpu_vendor, cpu_family, cpu_model, cpu_stepping, "
       "cpu_microcode)",
       "CREATE INDEX results_machine ON results (machine, id)",  // the fill's reads, one a machine
       "ALTER TABLE tokens ADD COLUMN scope TEXT NOT NULL DEFAULT 'upload'",
       "ALTER TABLE tokens ADD COLUMN expires_at TEXT NOT NULL DEFAULT ''",
       "CREATE TABLE audit (id " + id +
           ", at TEXT NOT NULL, who TEXT NOT NULL, action TEXT NOT NULL, result_id BIGINT NOT NULL, detail TEXT NOT NULL)"},
      // 3: each result's processor by its identity (processor.h: vendor, family, model and stepping,
      // else the brand text), filled by the program (kFillsProcessorKey), which also gives a name
      // stored with its numbers after it its brand text back; filters and groups read it.
      {"ALTER TABLE results ADD COLUMN cpu_key TEXT NOT NULL DEFAULT ''",
       "DROP INDEX results_cpu", "DROP INDEX results_listing", "DROP INDEX results_processors",
       "CREATE INDEX results_cpu_key ON results (cpu_key, hidden, program, toolchain, system, median_ms, id)",
       "CREATE INDEX results_listing ON results (hidden, program, cpu_key, machine_folded)",
       "CREATE INDEX results_processors ON results (hidden, cpu_key, id)",
       "CREATE INDEX results_cpu_record ON results (cpu_name, cpu_vendor)"},
      // 4: the visible results' counts by program and processor, which the list's programs,
      // processors and counts read; the orders of the list each served by an index.
      {"DROP INDEX results_cpu_record",
       "CREATE TABLE result_counts (program TEXT NOT NULL, cpu_key TEXT NOT NULL, n BIGINT NOT NULL, "
       "PRIMARY KEY (program, cpu_key))",
       "INSERT INTO result_counts (program, cpu_key, n) SELECT program, cpu_key, count(*) FROM results WHERE hidden = 0 "
       "GROUP BY program, cpu_key",
       "CREATE INDEX IF NOT EXISTS results_machine ON results (machine, id)",
       "CREATE INDEX results_median ON results ((coalesce(median_ms, -1.0)), id)"},
      // 5: the archive's generation, one row that every add, hide, unhide and delete counts up in
      // its own transaction, so that a page made at one generation is known to be current (the
      // server's page cache) whichever process changed the archive; and the list's orders among
      // the visible results each served by an index that leads with `hidden`, the condition every
      // read has, so that a page of the list reads its rows in order rather than sorting them all.
      {"CREATE TABLE archive_generation (id INTEGER PRIMARY KEY, n BIGINT NOT NULL)",
       "INSERT INTO archive_generation (id, n) VALUES (1, 0)",
       "CREATE INDEX results_visible ON results (hidden, id)",
       "CREATE INDEX results_visible_program ON results (hidden, program, id)",
       "CREATE INDEX results_visible_machine ON results (hidden, machine, id)",
       "CREATE INDEX results_visible_median ON results (hidden, (coalesce(median_ms, -1.0)), id)"},
  };
}

// The step after whose statements the program fills machine_folded from each result's machine: a
// fold SQL cannot do the same on both databases.
inline constexpr std::size_t kFillsFoldedMachine = 2;
// The step after whose statements the program fills cpu_key: the identity rule is the program's.
inline constexpr std::size_t kFillsProcessorKey = 3;

inline constexpr char kCreateVersion[] = "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
inline constexpr char kFirstVersion[] = "INSERT INTO schema_version SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM schema_version)";

}  // namespace rvarchive::schema
