// What both databases' code shares beyond the statements.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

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
