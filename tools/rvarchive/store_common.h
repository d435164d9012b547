// What both databases' code shares beyond the statements.
#pragma once

#include <ctime>
#include <string>

#include "processor.h"
#include "store.h"

namespace rvarchive {

// LIMIT's value for "every row": both databases take a BIGINT there.
inline constexpr long long kNoLimit = 1LL << 62;

// A LIKE pattern matching text that holds `part`, with %, _ and \ in it matched as themselves.
inline std::string LikePattern(const std::string& part) {
  std::string pattern = "%";
  for (const char c : part) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// Now in UTC, "2026-12-25T14:40:00Z".
inline std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A result from a row of queries.h's result columns, in their order, through a backend's row
// reader: Text(i), Integer(i), OptionalInteger(i) and Real(i).
template <typename Row>
Result ResultFromRow(Row& row) {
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
  result.fields.processor = {row.Text(12),         row.OptionalInteger(13), row.OptionalInteger(14),
                             row.OptionalInteger(15), row.Text(16),        row.Text(17)};
  result.fields.system = row.Text(18);
  result.fields.toolchain = row.Text(19);
  result.uploadedBy = row.Text(20);
  result.hidden = row.Integer(21) != 0;
  result.processorKey = row.Text(22);
  return result;
}

inline const char* ScopeName(Scope scope) {
  return scope == Scope::Admin ? "admin" : "upload";
}
inline Scope ScopeNamed(const std::string& name) {
  return name == "admin" ? Scope::Admin : Scope::Upload;
}

// A token's audit detail: "alice (admin, expires 2027-06-30T00:00:00Z)".
inline std::string TokenDetail(const Token& token) {
  return token.name + " (" + ScopeName(token.scope) +
         (token.expiresAt.empty() ? std::string(", no expiry)") : ", expires " + token.expiresAt + ")");
}

// A moderated result's audit detail: what it is, by its report's SHA-256 too, as a deleted result's
// id may be given again to a later one (SQLite takes the highest id plus one).
inline std::string ModerationDetail(const std::string& program, const std::string& machine, const std::string& sha256) {
  return program + " on " + machine + " (report " + sha256 + ")";
}

inline const char* ActionName(Moderation what) {
  return what == Moderation::Hide ? "hide" : what == Moderation::Unhide ? "unhide" : "delete";
}

// Whether a report sent again offers a field other than the one stored for it: a field sent
// empty offers nothing, nor a program taken from the file's name.
inline bool OffersOtherFields(const Result& stored, const NewResult& sent) {
  const auto other = [](const std::string& was, const std::string& offered) { return !offered.empty() && offered != was; };
  return other(stored.machine, sent.machine) || (!sent.programFromName && other(stored.program, sent.program)) ||
         other(stored.notes, sent.notes) || (sent.fields.processor.Known() && sent.fields.processor != stored.fields.processor) ||
         other(stored.fields.system, sent.fields.system) || other(stored.fields.toolchain, sent.fields.toolchain);
}

}  // namespace rvarchive
