// What both databases' code shares beyond the statements.
#pragma once

#include <ctime>
#include <string>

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

}  // namespace rvarchive
