/*
 * Makes tokens, hashes bytes and decides whether a token may do the work asked. It looks nothing
 * up itself: TokenRefusal judges a token already fetched, and absent means unknown.
 */
#include "tokens.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "rvreport/escape.h"
#include "store_common.h"

namespace rvarchive {

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw StoreError("no random bytes for a token", false);
  // What follows "rv_" is the SHA-256 of the random bytes, 64 hex digits.
  return "rv_" + Sha256(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string TokenRefusal(const std::optional<Token>& token, Scope needed) {
  if (!token || token->revoked) return "the token is not valid: unknown or revoked";
  // An empty expiry never expires. Times are compared as text, so both must share one format that
  // sorts by time.
  if (!token->expiresAt.empty() && token->expiresAt <= NowText()) return "the token expired at " + token->expiresAt;
  if (needed == Scope::Admin && token->scope != Scope::Admin)
    return "the token " + rvreport::Quoted(token->name) + " may upload only: this needs an admin token (token add NAME --scope admin)";
  return "";
}

}  // namespace rvarchive
