// The archive's store as the server holds it: opened when first needed, and opened again after a
// failure that says the database server went away, so that a PostgreSQL server that was away at
// the start, or left and came back, is served again without a restart.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "store.h"

namespace rvarchive {

class Database {
 public:
  // `say` is told when opening takes the archive to a newer schema (the server's log).
  explicit Database(std::string location, Say say = {}) : location_(std::move(location)), say_(std::move(say)) {}

  // work(Store&)'s value; a StoreError that says the server is away drops the connection.
  template <typename Work>
  auto With(Work work) {
    std::shared_ptr<Store> store = Opened();
    try {
      return work(*store);
    } catch (const StoreError& error) {
      if (error.unavailable) Forget(store);
      throw;
    }
  }

 private:
  std::shared_ptr<Store> Opened();
  void Forget(const std::shared_ptr<Store>& store);

  std::string location_;
  Say say_;
  std::mutex mutex_;
  std::shared_ptr<Store> store_;
};

}  // namespace rvarchive
