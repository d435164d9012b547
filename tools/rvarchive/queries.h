// The statements both databases run, word for word: parameters are $1, $2, ... and every value is
// bound, never written into the text. Only the schema's column types differ (schema.h).
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "store.h"
#include "store_common.h"

namespace rvarchive::queries {

inline constexpr char kSchemaVersion[] = "SELECT version FROM schema_version";

inline constexpr char kSetSchemaVersion[] = "UPDATE schema_version SET version = $1";

// A result whose raw text is stored already returns no row: it is read with kResultBySha.
inline constexpr char kInsertResult[] =
    "INSERT INTO results (sha256, raw, name, machine, program, notes, style, median_ms, counted_rounds, "
    "binary_sha256, release_version, added_at, machine_folded, cpu_vendor, cpu_family, cpu_model, cpu_stepping, "
    "cpu_microcode, cpu_name, system, toolchain, uploaded_by, cpu_key, hidden) VALUES ($1, $2, $3, $4, $5, $6, $7, "
    "$8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, 0) "
    "ON CONFLICT (sha256) DO NOTHING RETURNING id";

// A result's columns in the order ResultOf reads them.
#define RV_RESULT_COLUMNS                                                                                  \
  "id, sha256, name, machine, program, notes, style, added_at, binary_sha256, release_version, median_ms, " \
  "counted_rounds, cpu_vendor, cpu_family, cpu_model, cpu_stepping, cpu_microcode, cpu_name, system, toolchain, "  \
  "uploaded_by, hidden, cpu_key"
inline constexpr char kResultBySha[] = "SELECT " RV_RESULT_COLUMNS " FROM results WHERE sha256 = $1";
// $2: 1 for a hidden result too, else 0.
inline constexpr char kResult[] = "SELECT " RV_RESULT_COLUMNS " FROM results WHERE id = $1 AND ($2 = 1 OR hidden = 0)";
// A processor's variants (program, toolchain, system) with a median among visible results: the
// newest's columns and raw report, and how many there are; grouped in the processor's index.
inline constexpr char kVariants[] =
    "SELECT " RV_RESULT_COLUMNS ", raw, g.n FROM (SELECT max(id) AS newest, count(*) AS n FROM results WHERE "
    "cpu_key = $1 AND hidden = 0 AND median_ms IS NOT NULL GROUP BY program, toolchain, system) g JOIN results ON "
    "results.id = g.newest ORDER BY results.id";

// The archive's generation: counted up by kNextGeneration in the transaction of every add, hide,
// unhide and delete, so that what was read at one generation is current while it reads the same.
// One row by its primary key; on PostgreSQL writers queue on that row until each commits, which at
// the rate results come in costs nothing measurable.
inline constexpr char kGeneration[] = "SELECT n FROM archive_generation WHERE id = 1";
inline constexpr char kNextGeneration[] = "UPDATE archive_generation SET n = n + 1 WHERE id = 1";

inline constexpr char kRaw[] = "SELECT raw FROM results WHERE id = $1";
// The visible results' counts by program and processor, kept by every add, hide, unhide and delete
// in the same transaction: the list's programs, processors and counts read it, not the results.
inline constexpr char kPrograms[] = "SELECT program FROM result_counts WHERE n > 0 GROUP BY program ORDER BY program";
// $3: +1 or -1.
inline constexpr char kAddCount[] =
    "INSERT INTO result_counts (program, cpu_key, n) VALUES ($1, $2, $3) ON CONFLICT (program, cpu_key) DO UPDATE "
    "SET n = result_counts.n + excluded.n";
// Each processor visible results name, by its identity: the fields of its newest result and the
// count of all, by name and then identity.
inline constexpr char kProcessors[] =
    "SELECT r.cpu_key, r.cpu_name, r.cpu_vendor, r.cpu_family, r.cpu_model, r.cpu_stepping, r.cpu_microcode, g.n "
    "FROM (SELECT cpu_key, sum(n) AS n FROM result_counts WHERE n > 0 AND cpu_key <> '' GROUP BY cpu_key) g "
    "JOIN results r ON r.id = (SELECT max(id) FROM results WHERE hidden = 0 AND cpu_key = g.cpu_key) "
    "ORDER BY r.cpu_name, r.cpu_key";

// A list's and a count's statements are put together from the fixed fragments below, never from a
// request's text: a condition for each filter given (an equality or a LIKE an index serves, no
// "$1 = '' OR ..." that makes every row a candidate), and rows after (or before) a cursor in the
// list's order, which is a sort key and the id: a page is "the next N after this row", so rows
// added, hidden or deleted during a read neither skip nor repeat another.
using Param = std::variant<long long, double, std::string>;
struct Query {
  std::string text;
  std::vector<Param> params;  // $1, $2, ... in order
};

// The sort key's expression: a median not known sorts first on both databases.
inline const char* SortKey(Filter::Sort sort) {
  switch (sort) {
    case Filter::Sort::Program: return "program";
    case Filter::Sort::Machine: return "machine";
    case Filter::Sort::Median: return "coalesce(median_ms, -1.0)";
    case Filter::Sort::Id: break;
  }
  return "id";
}

// " WHERE ..." of the filter's conditions, their values appended to `query`'s parameters.
inline std::string Conditions(const Filter& filter, Query& query, const std::string& extra = "") {
  std::vector<std::string> conditions;
  const auto add = [&](const char* text, Param value) {
    query.params.push_back(std::move(value));
    std::string condition = text;
    condition.replace(condition.find('?'), 1, "$" + std::to_string(query.params.size()));
    conditions.push_back(condition);
  };
  if (!filter.program.empty()) add("program = ?", filter.program);
  if (!filter.machine.empty()) add("machine_folded LIKE ? ESCAPE '\\'", LikePattern(Folded(filter.machine)));
  if (!filter.processor.empty()) add("cpu_key = ?", filter.processor);
  if (!filter.withHidden) conditions.emplace_back("hidden = 0");
  if (!extra.empty()) conditions.push_back(extra);
  std::string where;
  for (const std::string& condition : conditions) where += (where.empty() ? " WHERE " : " AND ") + condition;
  return where;
}

// The rows `filter` gives, in its order from its cursor; with `filter.before`, the rows before the
// cursor nearest it first (the caller turns them round).
inline Query ListQuery(const Filter& filter) {
  Query query;
  const std::string key = SortKey(filter.sort);
  const bool id = filter.sort == Filter::Sort::Id;
  // Forwards in a descending order, or backwards in a rising one: the rows below the cursor.
  const bool down = filter.descending != (filter.cursor && filter.cursor->before);
  std::string after;
  if (filter.cursor) {
    const char* op = down ? " < " : " > ";
    const auto next = [&](Param value) {
      query.params.push_back(std::move(value));
      return "$" + std::to_string(query.params.size());
    };
    if (id) {
      after = "id" + std::string(op) + next(filter.cursor->id);
    } else {
      Param value = filter.sort == Filter::Sort::Median ? Param(std::stod(filter.cursor->key.empty() ? "-1" : filter.cursor->key))
                                                        : Param(filter.cursor->key);
      const std::string keyParam = next(std::move(value));
      after = "(" + key + op + keyParam + " OR (" + key + " = " + keyParam + " AND id" + op + next(filter.cursor->id) + "))";
    }
  }
  const std::string where = Conditions(filter, query, after);
  const char* direction = down ? " DESC" : "";
  query.text = "SELECT " RV_RESULT_COLUMNS " FROM results" + where + " ORDER BY " + (id ? "" : key + direction + ", ") +
               "id" + direction;
  if (filter.limit >= 0) {
    query.params.emplace_back(filter.limit);
    query.text += " LIMIT $" + std::to_string(query.params.size());
  }
  if (filter.offset > 0) {
    query.params.emplace_back(filter.offset);
    query.text += " OFFSET $" + std::to_string(query.params.size());
  }
  return query;
}

// How many rows the filter's conditions match, with no cursor or limit: from the counts kept by
// program and processor where the filter names no more than those, else counted in the rows.
inline Query CountQuery(const Filter& filter) {
  Query query;
  if (!filter.machine.empty() || filter.withHidden) {
    query.text = "SELECT count(*) FROM results" + Conditions(filter, query);
    return query;
  }
  std::string where;
  const auto add = [&](const char* column, const std::string& value) {
    query.params.emplace_back(value);
    where += (where.empty() ? " WHERE " : " AND ") + std::string(column) + " = $" + std::to_string(query.params.size());
  };
  if (!filter.program.empty()) add("program", filter.program);
  if (!filter.processor.empty()) add("cpu_key", filter.processor);
  query.text = "SELECT coalesce(sum(n), 0) FROM result_counts" + where;
  return query;
}

#undef RV_RESULT_COLUMNS

// The migration's fill of the folded machine: a statement a machine text, of which an archive
// holds far fewer than results.
inline constexpr char kMachines[] = "SELECT DISTINCT machine FROM results";
inline constexpr char kSetFoldedMachine[] = "UPDATE results SET machine_folded = $2 WHERE machine = $1";
// The migration's fill of the processor's identity: a statement a processor record, of which an
// archive holds far fewer than results; numbers not known are -1 here.
inline constexpr char kProcessorRecords[] =
    "SELECT DISTINCT cpu_vendor, coalesce(cpu_family, -1), coalesce(cpu_model, -1), coalesce(cpu_stepping, -1), "
    "cpu_name FROM results";
inline constexpr char kSetProcessorKey[] =
    "UPDATE results SET cpu_vendor = $6, cpu_name = $7, cpu_key = $8 WHERE cpu_vendor = $1 AND "
    "coalesce(cpu_family, -1) = $2 AND coalesce(cpu_model, -1) = $3 AND coalesce(cpu_stepping, -1) = $4 AND "
    "cpu_name = $5";

// Each returns what the audit says of the result, and its count's program, processor and change.
inline constexpr char kHide[] =
    "UPDATE results SET hidden = 1 WHERE id = $1 AND hidden = 0 RETURNING program, machine, sha256, cpu_key, -1";
inline constexpr char kUnhide[] =
    "UPDATE results SET hidden = 0 WHERE id = $1 AND hidden = 1 RETURNING program, machine, sha256, cpu_key, 1";
inline constexpr char kDelete[] =
    "DELETE FROM results WHERE id = $1 RETURNING program, machine, sha256, cpu_key, hidden - 1";
// $1 at, $2 who, $3 action, $4 the result's id or 0, $5 detail.
inline constexpr char kAddAudit[] = "INSERT INTO audit (at, who, action, result_id, detail) VALUES ($1, $2, $3, $4, $5)";
inline constexpr char kAudit[] = "SELECT id, at, who, action, result_id, detail FROM audit ORDER BY id";

// $1 name, $2 hash, $3 added at, $4 scope, $5 expires at.
inline constexpr char kAddToken[] =
    "INSERT INTO tokens (name, hash, revoked, added_at, scope, expires_at) VALUES ($1, $2, 0, $3, $4, $5) "
    "ON CONFLICT (name) DO NOTHING RETURNING id";
// A revoked name given a new token: the row keeps its name, the old hash is gone.
inline constexpr char kReissueToken[] =
    "UPDATE tokens SET hash = $2, revoked = 0, added_at = $3, scope = $4, expires_at = $5 WHERE name = $1 AND "
    "revoked = 1 RETURNING id";
inline constexpr char kRevokeToken[] = "UPDATE tokens SET revoked = 1 WHERE name = $1 RETURNING id";
#define RV_TOKEN_COLUMNS "name, revoked, added_at, scope, expires_at"
inline constexpr char kTokenOf[] = "SELECT " RV_TOKEN_COLUMNS " FROM tokens WHERE hash = $1";
inline constexpr char kTokens[] = "SELECT " RV_TOKEN_COLUMNS " FROM tokens ORDER BY name";
#undef RV_TOKEN_COLUMNS

}  // namespace rvarchive::queries
