// rvarchive serve: the pages and the JSON API over one store, on one event-driven thread that
// holds every connection, with the database's work on a small pool of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace rvarchive {

// The largest request body taken: 100 reports of a few kilobytes each with room to spare; a
// body past it is refused from its Content-Length, before any of it is read.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{4} << 20;  // 4 MiB
// The request bodies held at once, counted from their Content-Length when their header is read
// until their answer is made; a body past it is answered 503 with Retry-After, before any of it
// is read. 16 bodies of the largest size.
inline constexpr std::size_t kDefaultBodyBudget = std::size_t{64} << 20;  // 64 MiB

// The address a client's connections are counted under, from its text: an IPv4 address as it is
// (an IPv4-mapped IPv6 one too), an IPv6 one as its /64 ("2001:db8:1:2::/64"); empty when the
// text is no address.
std::string CountedAddressOf(const std::string& address);

struct ServeOptions {
  std::string database;
  std::string host;                    // a name or an address, IPv6 without brackets
  int port = 0;                        // 0: one the system picks
  std::string tlsCertificate, tlsKey;  // PEM files; both or neither
  std::string logPath;                 // empty: standard error
  std::string releaseSums;             // a release's SHA256SUMS an upload's binary hash is looked up in
  // A connection is closed when its request's header is not whole this long after the first
  // byte of it (or after a new connection was made), its body this long after the header, when
  // it waits this long for a next request, or when its answer's sending makes no progress this
  // long (however long the whole answer takes).
  std::chrono::milliseconds headerDeadline{std::chrono::seconds(5)};
  std::chrono::milliseconds bodyDeadline{std::chrono::seconds(60)};
  std::chrono::milliseconds idleDeadline{std::chrono::seconds(30)};
  std::chrono::milliseconds sendDeadline{std::chrono::seconds(60)};
  // Past these a new connection is answered 503 and closed at once (closed at once over TLS) and
  // named in the log; so is one from an address that holds as many as any address holds, past
  // 3/4 of maxConnections. An address is an IPv4 address or an IPv6 /64.
  int maxConnections = 1000;
  int maxConnectionsPerAddress = 64;
  std::size_t bodyBudget = kDefaultBodyBudget;  // at least kMaxRequestBytes
};

// Serves until killed; prints "listening on http://HOST:PORT" (https) once bound. A database
// server that is away at the start is no error: the requests are answered 503 until it is back.
int Serve(const ServeOptions& options);

}  // namespace rvarchive
