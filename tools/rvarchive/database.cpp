/*
 * Shares one store among its callers under a mutex, opening it on demand and dropping it after a
 * failure.
 */
#include "database.h"

namespace rvarchive {

std::shared_ptr<Store> Database::Opened() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!store_) store_ = OpenStore(location_, true, say_);
  return store_;
}

void Database::Forget(const std::shared_ptr<Store>& store) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have opened a new store by now: only the one that failed is dropped.
  if (store_ == store) store_.reset();
}

}  // namespace rvarchive
