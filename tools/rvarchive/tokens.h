// Upload and admin tokens: made, hashed as they are stored, and checked for the work asked.
#pragma once

#include <optional>
#include <string>

#include "store.h"

namespace rvarchive {

// Lowercase hex.
[[nodiscard]] std::string Sha256(const std::string& bytes);

// Why a token is refused for work of `needed` scope (unknown, revoked, expired, or an upload token
// asked for an admin's work), or empty when it may do it. An admin token may upload too.
[[nodiscard]] std::string TokenRefusal(const std::optional<Token>& token, Scope needed);

// A new upload token: 32 random bytes in hex, after "rv_".
[[nodiscard]] std::string NewToken();

}  // namespace rvarchive
