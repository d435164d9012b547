// The archive's pages and JSON API as routes over one store, whatever carries the requests.
#pragma once

#include <string>

#include "database.h"
#include "http.h"

namespace rvarchive {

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
