// rvarchive serve: the pages and the JSON API over one store.
#pragma once

#include <cstddef>
#include <string>

namespace rvarchive {

// The largest request body taken: 100 reports of a few kilobytes each with room to spare; a
// body past it is refused from its Content-Length, before any of it is read.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{4} << 20;  // 4 MiB

// Serves until killed, on `host` alone; prints "listening on http://HOST:PORT" once bound.
int Serve(const std::string& database, const std::string& host, int port);

}  // namespace rvarchive
