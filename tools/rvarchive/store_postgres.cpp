#include "store.h"

namespace rvarchive {

std::unique_ptr<Store> OpenPostgres(const std::string&) {
  throw StoreError("PostgreSQL is not built in", false);
}

}  // namespace rvarchive
