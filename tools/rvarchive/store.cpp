/*
 * Picks the backend from the location's prefix; any other text holding "://" is refused, so an
 * unknown server URL is not opened as a SQLite file.
 */
#include "store.h"

namespace rvarchive {

std::unique_ptr<Store> OpenStore(const std::string& location) {
  if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0) return OpenPostgres(location);
  if (location.rfind("sqlite:", 0) == 0) return OpenSqlite(location.substr(7));
  if (location.find("://") != std::string::npos)
    throw StoreError("unknown database " + location + ": give sqlite:PATH or postgresql://...", false);
  return OpenSqlite(location);
}

}  // namespace rvarchive
