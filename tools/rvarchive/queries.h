// The statements both databases run, word for word: parameters are $1, $2, ... and every value is
// bound, never written into the text. Only the schema's column types differ (schema.h).
#pragma once

#include <string>

namespace rvarchive::queries {

inline constexpr char kSchemaVersion[] = "SELECT version FROM schema_version";
inline constexpr char kSetSchemaVersion[] = "UPDATE schema_version SET version = $1";

// A result whose raw text is stored already returns no row: its id comes from kResultBySha.
inline constexpr char kInsertResult[] =
    "INSERT INTO results (sha256, raw, name, machine, program, notes, style, median_ms, counted_rounds, "
    "binary_sha256, release_version, added_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
    "ON CONFLICT (sha256) DO NOTHING RETURNING id";
inline constexpr char kResultBySha[] = "SELECT id FROM results WHERE sha256 = $1";
inline constexpr char kInsertRun[] =
    "INSERT INTO runs (result_id, number, start_line, depth, style, complete, total_ms) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id";
inline constexpr char kInsertRound[] =
    "INSERT INTO rounds (run_id, number, ms, holds_nested_run, line) VALUES ($1, $2, $3, $4, $5)";
// A whole run's 20 rounds in one statement, one round trip: ($1, $2, ... $5), ($6, ... $10), ...
inline constexpr int kRoundsAStatement = 20;
inline std::string InsertRounds() {
  std::string text = "INSERT INTO rounds (run_id, number, ms, holds_nested_run, line) VALUES ";
  for (int row = 0; row < kRoundsAStatement; ++row) {
    text += row == 0 ? "(" : ", (";
    for (int column = 1; column <= 5; ++column)
      text += "$" + std::to_string(row * 5 + column) + (column < 5 ? ", " : ")");
  }
  return text;
}

#define RV_RESULT_COLUMNS                                                                                  \
  "id, sha256, name, machine, program, notes, style, added_at, binary_sha256, release_version, median_ms, " \
  "counted_rounds"
inline constexpr char kResult[] = "SELECT " RV_RESULT_COLUMNS " FROM results WHERE id = $1";
inline constexpr char kRaw[] = "SELECT raw FROM results WHERE id = $1";
inline constexpr char kPrograms[] = "SELECT DISTINCT program FROM results ORDER BY program";

// $1: the program or '', $2: a LIKE pattern for the machine (escaped with \); a list's $3: the most
// rows, $4: the rows skipped first.
#define RV_MATCHING "FROM results WHERE ($1 = '' OR program = $1) AND lower(machine) LIKE lower($2) ESCAPE '\\' "
inline constexpr char kCount[] = "SELECT count(*) " RV_MATCHING;
#define RV_LIST(order) "SELECT " RV_RESULT_COLUMNS " " RV_MATCHING "ORDER BY " order " LIMIT $3 OFFSET $4"
// One statement a sort order, chosen from this table: no order is ever written from a request.
inline constexpr const char* kList[4][2] = {
    {RV_LIST("id"), RV_LIST("id DESC")},
    {RV_LIST("program, id"), RV_LIST("program DESC, id DESC")},
    {RV_LIST("machine, id"), RV_LIST("machine DESC, id DESC")},
    {RV_LIST("median_ms, id"), RV_LIST("median_ms DESC, id DESC")},
};
#undef RV_LIST
#undef RV_MATCHING
#undef RV_RESULT_COLUMNS

inline constexpr char kAddToken[] =
    "INSERT INTO tokens (name, hash, revoked, added_at) VALUES ($1, $2, 0, $3) ON CONFLICT (name) DO NOTHING RETURNING id";
inline constexpr char kRevokeToken[] = "UPDATE tokens SET revoked = 1 WHERE name = $1 RETURNING id";
inline constexpr char kTokenValid[] = "SELECT id FROM tokens WHERE hash = $1 AND revoked = 0";
inline constexpr char kTokens[] = "SELECT name, revoked, added_at FROM tokens ORDER BY name";

}  // namespace rvarchive::queries
