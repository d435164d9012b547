// The statements both databases run, word for word: parameters are $1, $2, ... and every value is
// bound, never written into the text. Only the schema's column types differ (schema.h).
#pragma once

#include <string>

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

inline constexpr char kRaw[] = "SELECT raw FROM results WHERE id = $1";
inline constexpr char kPrograms[] = "SELECT DISTINCT program FROM results WHERE hidden = 0 ORDER BY program";
// Each processor visible results name, by its identity: the fields of its newest result and the
// count of all, by name and then identity.
inline constexpr char kProcessors[] =
    "SELECT r.cpu_key, r.cpu_name, r.cpu_vendor, r.cpu_family, r.cpu_model, r.cpu_stepping, r.cpu_microcode, g.n "
    "FROM (SELECT cpu_key, count(*) AS n, max(id) AS newest FROM results WHERE hidden = 0 AND cpu_key <> '' "
    "GROUP BY cpu_key) g JOIN results r ON r.id = g.newest ORDER BY r.cpu_name, r.cpu_key";

// $1: the program or '', $2: a LIKE pattern for the folded machine (escaped with \), $3: the
// processor's identity (cpu_key) or '', $4: 1 for hidden results too, else 0; a list's $5: the most rows, $6:
// the rows skipped first.
#define RV_MATCHING                                                                                      \
  "FROM results WHERE ($1 = '' OR program = $1) AND machine_folded LIKE $2 ESCAPE '\\' AND ($3 = '' OR " \
  "cpu_key = $3) AND ($4 = 1 OR hidden = 0) "
inline constexpr char kCount[] = "SELECT count(*) " RV_MATCHING;
#define RV_LIST(order) "SELECT " RV_RESULT_COLUMNS " " RV_MATCHING "ORDER BY " order " LIMIT $5 OFFSET $6"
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

inline constexpr char kHide[] = "UPDATE results SET hidden = 1 WHERE id = $1 AND hidden = 0 RETURNING program, machine, sha256";
inline constexpr char kUnhide[] = "UPDATE results SET hidden = 0 WHERE id = $1 AND hidden = 1 RETURNING program, machine, sha256";
inline constexpr char kDelete[] = "DELETE FROM results WHERE id = $1 RETURNING program, machine, sha256";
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
