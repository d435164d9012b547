/*
 * Picks a database's backend from the form of its location, words the notice of a migration, and
 * folds text with ICU for comparison. Folding goes from UTF-8 to UTF-16, through the normaliser
 * and back, and a failure in ICU is thrown as a StoreError not marked unavailable.
 */
#include "store.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace rvarchive {

std::string MigrationText(long long from, long long to) {
  return "migrating the archive from schema version " + std::to_string(from) + " to " + std::to_string(to) +
         "; it answers when that is done";
}

std::unique_ptr<Store> OpenStore(const std::string& location, bool createMissing, const Say& say) {
  if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0) return OpenPostgres(location, say);
  if (location.rfind("sqlite:", 0) == 0) return OpenSqlite(location.substr(7), createMissing, say);
  if (location.find("://") != std::string::npos)
    throw StoreError("unknown database " + location + ": give sqlite:PATH or postgresql://...", false);
  return OpenSqlite(location, createMissing, say);
}

std::string Folded(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
  if (U_FAILURE(status)) throw StoreError(std::string("ICU: no case folding: ") + u_errorName(status), false);
  // UTF-8 to UTF-16 (a byte that is not UTF-8 as U+FFFD), folded, and back.
  std::u16string wide(text.size() + 1, u'\0');
  int32_t length = 0;
  // The buffer suffices: a character of 1 to 3 bytes becomes one UTF-16 unit, and one of 4 bytes
  // becomes two.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw StoreError(std::string("ICU: ") + u_errorName(status), false);
  wide.resize(static_cast<std::size_t>(length));
  std::u16string folded(wide.size() * 3 + 16, u'\0');  // NFKC can lengthen text; retried at its length
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU does nothing when handed a failed status, so the first try's overflow must be cleared
    // before the second.
    status = U_ZERO_ERROR;
    length = unorm2_normalize(fold, reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
                              reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    folded.resize(static_cast<std::size_t>(length));
  }
  if (U_FAILURE(status)) throw StoreError(std::string("ICU: ") + u_errorName(status), false);
  folded.resize(static_cast<std::size_t>(length));
  // A UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair 4 for its two units, so
  // this cannot overflow.
  std::string out(folded.size() * 3, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(folded.data()),
              static_cast<int32_t>(folded.size()), &status);
  if (U_FAILURE(status)) throw StoreError(std::string("ICU: ") + u_errorName(status), false);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace rvarchive
