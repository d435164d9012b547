// The archive's pages and JSON API as routes over one store, whatever carries the requests.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "http.h"
#include "store.h"

namespace rvarchive {

// The store, opened when first needed and again after it failed: a PostgreSQL server that was
// away when the archive started, or went away and came back.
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

// Every page and API route of the archive over `database`, which outlives the router; an upload's
// binary hash listed in the release sums at `releaseSums` (when given) marks its result a release's.
[[nodiscard]] http::Router ArchiveRoutes(Database& database, const std::string& releaseSums = "");

// Answers one whole request: its route, else 404 or 405; a route's failure as a 500, or a 503
// with Retry-After when the database is away, and clients are told no more than that (a POST's
// failure says what failed, for the uploader); the failure's text goes to `response.problem` for
// the server's log.
void Answer(const http::Router& router, http::Request& request, http::Response& response);

// An error answer in the request's kind: JSON for /api/..., an HTML page for the rest.
void Refuse(const http::Request& request, http::Response& response, int status, const std::string& message);

}  // namespace rvarchive
