#include "server.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "beast_asio.h"
#include "escape.h"
#include "http.h"
#include "input.h"
#include "routes.h"
#include "store.h"

namespace rvarchive {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 512;
constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;
constexpr int kDatabaseThreads = 4;
// A refused request's body is read and dropped for this long, so that the client, still
// sending it, reads the answer instead of a reset connection.
constexpr auto kLingering = std::chrono::seconds(2);
// After an answer this large its memory is given back to the system, not kept for the next.
constexpr std::size_t kTrimAfterBytes = std::size_t{1} << 20;
// The content type of a TLS record that carries a handshake, a connection's first byte over TLS.
constexpr unsigned char kTlsHandshakeRecord = 22;

// The access log and error lines, from the connections' thread and the database's alike.
class Log {
 public:
  explicit Log(std::FILE* to) : to_(to) {}

  void Line(const std::string& address, const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(to_, "%s %s %s\n", stamp, address.c_str(), text.c_str());
    std::fflush(to_);
  }

 private:
  std::FILE* to_;
  std::mutex mutex_;
};

std::string Seconds(std::chrono::milliseconds span) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(span.count()) / 1000.0);
  return text;
}

// What every connection shares: the routes, the database's threads, the counts the caps hold.
struct Shared {
  const ServeOptions& options;
  const http::Router& router;
  net::thread_pool& database;
  Log& log;
  int connections = 0;  // touched on the connections' thread only
  std::map<std::string, int> perAddress;
};

// One connection's place in the counts, given back when the connection ends.
class Counted {
 public:
  Counted(Shared& shared, std::string address) : shared_(shared), address_(std::move(address)) {
    ++shared_.connections;
    ++shared_.perAddress[address_];
  }
  ~Counted() {
    --shared_.connections;
    if (--shared_.perAddress[address_] == 0) shared_.perAddress.erase(address_);
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  Shared& shared_;
  std::string address_;
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <typename Stream>
beast::tcp_stream& Tcp(Stream& stream) {
  return beast::get_lowest_layer(stream);
}

// The answer as Beast sends it; a body streamed by the route is sent chunked after the header.
template <typename Stream>
net::awaitable<std::size_t> Write(Stream& stream, Shared& shared, const http::Request& request, http::Response& answer,
                                  unsigned version, bool keepAlive, beast::error_code& code) {
  bhttp::response<bhttp::empty_body> head{static_cast<bhttp::status>(answer.status), version};
  if (!answer.contentType.empty()) head.set(bhttp::field::content_type, answer.contentType);
  for (const auto& [name, value] : answer.headers) head.insert(name, value);
  head.keep_alive(keepAlive);
  const bool withBody = request.method != "HEAD";
  if (!answer.stream) {
    head.content_length(answer.body.size());
    bhttp::response_serializer<bhttp::empty_body> serializer{head};
    co_await bhttp::async_write_header(stream, serializer, NoThrow(code));
    if (!code && withBody && !answer.body.empty())
      co_await net::async_write(stream, net::buffer(answer.body), NoThrow(code));
    co_return withBody ? answer.body.size() : 0;
  }
  head.chunked(true);
  bhttp::response_serializer<bhttp::empty_body> serializer{head};
  co_await bhttp::async_write_header(stream, serializer, NoThrow(code));
  std::size_t sent = 0;
  std::string piece = std::move(answer.body);
  while (!code) {
    if (!piece.empty()) {
      if (withBody) co_await net::async_write(stream, bhttp::make_chunk(net::buffer(piece)), NoThrow(code));
      if (withBody) sent += piece.size();
    }
    if (code) break;
    piece = co_await net::co_spawn(
        shared.database, [&answer]() -> net::awaitable<std::string> { co_return answer.stream(); }, net::use_awaitable);
    if (piece.empty()) {
      if (withBody) co_await net::async_write(stream, bhttp::make_chunk_last(), NoThrow(code));
      break;
    }
  }
  co_return sent;
}

// Reads what the client still sends, for a while, and drops it; then the connection closes.
template <typename Stream>
net::awaitable<void> Linger(Stream& stream) {
  if constexpr (std::is_same_v<Stream, PlainStream>) {
    beast::error_code ignored;
    Tcp(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }
  Tcp(stream).expires_after(kLingering);
  char sink[16384];
  for (;;) {
    beast::error_code code;
    co_await stream.async_read_some(net::buffer(sink), NoThrow(code));
    if (code) break;
  }
}

template <typename Stream>
net::awaitable<void> Close(Stream& stream) {
  beast::error_code code;
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    Tcp(stream).expires_after(kLingering);
    co_await stream.async_shutdown(NoThrow(code));
  } else {
    Tcp(stream).socket().shutdown(tcp::socket::shutdown_send, code);
  }
  Tcp(stream).close();
}

// A request refused from its header alone, before its body is read.
std::optional<std::pair<int, std::string>> RefusedFromHeader(const bhttp::request_parser<bhttp::string_body>& parser) {
  const auto& header = parser.get();
  if (parser.chunked())
    return std::pair{411, "a request body needs a Content-Length (at most " + rvreport::SizeText(kMaxRequestBytes) +
                              "), not chunked"};
  const bool sendsBody = header.method() == bhttp::verb::post || header.method() == bhttp::verb::put;
  if (sendsBody && !parser.content_length())
    return std::pair{411,
                     "a request body needs a Content-Length (at most " + rvreport::SizeText(kMaxRequestBytes) + ")"};
  if (parser.content_length() && *parser.content_length() > kMaxRequestBytes)
    return std::pair{413, "the request body is " + std::to_string(*parser.content_length()) + " bytes; the limit is " +
                              rvreport::SizeText(kMaxRequestBytes) +
                              " a request (1 MiB a report, 100 reports a request)"};
  return std::nullopt;
}

http::Request Neutral(const bhttp::request<bhttp::string_body>& message, const std::string& address) {
  http::Request request;
  request.method = std::string(message.method_string());
  http::SetTarget(request, std::string(message.target()));
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.body = message.body();
  request.address = address;
  return request;
}

// The answer to a plain HTTP request on the HTTPS port: where to go instead, by the host the
// client named (a host and port as a URL holds them), or else by the address it reached.
http::Response HttpsOnlyAnswer(const http::Request& request, const tcp::endpoint& local) {
  std::string host = request.Header("Host");
  const bool authority = !host.empty() && host.size() <= 255 &&
                         host.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-:[]") ==
                             std::string::npos;
  const std::string port = std::to_string(local.port());
  if (!authority) {
    const std::string ip = local.address().to_string();
    host = (local.address().is_v6() ? "[" + ip + "]" : ip) + ":" + port;
  } else if (host.back() == ']' || host.find(':') == std::string::npos) {
    host += ":" + port;
  }
  http::Response answer;
  answer.status = 400;
  answer.contentType = "text/plain; charset=utf-8";
  answer.body = "This port speaks HTTPS: use https://" + host + "/\n";
  return answer;
}

// The requests of one connection. `buffer` holds what was read of it before; `httpsOnly`: the
// connection is plain on the HTTPS port, and a request whole in its header is refused with where
// to go instead, under the same deadlines and caps as any.
template <typename Stream>
net::awaitable<void> Converse(Stream& stream, Shared& shared, const std::string& address, beast::flat_buffer buffer = {},
                              bool httpsOnly = false) {
  const ServeOptions& options = shared.options;
  bool first = true;
  for (;;) {
    beast::error_code code;
    // The first byte of a next request: a new connection's counts in its header's time.
    if (buffer.size() == 0) {
      if (!first) Tcp(stream).expires_after(options.idleDeadline);
      const std::size_t got = co_await stream.async_read_some(buffer.prepare(4096), NoThrow(code));
      buffer.commit(got);
      if (code == beast::error::timeout && first)
        shared.log.Line(address, "closed: no request within " + Seconds(options.headerDeadline));
      if (code) co_return;
    }
    if (!first) Tcp(stream).expires_after(options.headerDeadline);
    first = false;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(kMaxHeaderBytes);
    parser.body_limit(boost::none);  // the limit is checked from the header, to answer it
    co_await bhttp::async_read_header(stream, buffer, parser, NoThrow(code));
    if (code == beast::error::timeout) {
      shared.log.Line(address, "closed: no whole request header within " + Seconds(options.headerDeadline));
      co_return;
    }
    if (code == bhttp::error::end_of_stream || code == net::error::eof || code == net::error::connection_reset)
      co_return;
    const auto started = Clock::now();
    http::Request request = Neutral(parser.get(), address);
    http::Response answer;
    bool bodyRead = false, toHttps = false;
    if (code) {
      const bool tooLarge = code == bhttp::error::header_limit;
      Refuse(request, answer, tooLarge ? 431 : 400,
             tooLarge ? "the request header is past the limit of " + rvreport::SizeText(kMaxHeaderBytes)
                      : "not an HTTP request: " + code.message());
      if (request.method.empty()) request.method = "-";
      if (request.target.empty()) request.target = "-";
    } else if (httpsOnly) {
      beast::error_code ignored;  // without its local address the answer names 0.0.0.0:0, or the Host
      answer = HttpsOnlyAnswer(request, Tcp(stream).socket().local_endpoint(ignored));
      toHttps = true;
    } else if (const auto refused = RefusedFromHeader(parser)) {
      Refuse(request, answer, refused->first, refused->second);
    } else {
      if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, parser.get().version()};
        co_await bhttp::async_write(stream, proceed, NoThrow(code));
        if (code) co_return;
      }
      Tcp(stream).expires_after(options.bodyDeadline);
      parser.body_limit(kMaxRequestBytes);
      co_await bhttp::async_read(stream, buffer, parser, NoThrow(code));
      if (code == beast::error::timeout) {
        shared.log.Line(address, "closed: " + request.method + " " + rvreport::Printable(request.target) +
                                     ": no whole request body within " + Seconds(options.bodyDeadline));
        co_return;
      }
      if (code) co_return;
      bodyRead = true;
      request.body = std::move(parser.get().body());
      Tcp(stream).expires_never();  // the database's time is not the client's
      answer = co_await net::co_spawn(
          shared.database,
          [&shared, &request]() -> net::awaitable<http::Response> {
            http::Response response;
            Answer(shared.router, request, response);
            co_return response;
          },
          net::use_awaitable);
    }
    const bool keepAlive = bodyRead && parser.get().keep_alive();
    Tcp(stream).expires_after(options.bodyDeadline);  // a client that does not read its answer
    std::size_t sent = 0;
    try {
      sent = co_await Write(stream, shared, request, answer, parser.get().version(), keepAlive, code);
    } catch (const std::exception& error) {
      shared.log.Line(address, "error: " + request.method + " " + rvreport::Printable(request.target) +
                                   ": the answer cut short: " + error.what());
      co_return;
    }
    const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.1f", milliseconds);
    shared.log.Line(address, request.method + " " + rvreport::Printable(request.target) + " " +
                                 std::to_string(answer.status) + " " + std::to_string(sent) + " " + timing + " ms");
    if (!answer.problem.empty())
      shared.log.Line(address, "error: " + request.method + " " + rvreport::Printable(request.target) + ": " +
                                   rvreport::Printable(answer.problem));
    if (toHttps)
      shared.log.Line(address, "refused: " + request.method + " " + rvreport::Printable(request.target) +
                                   ": plain HTTP on the HTTPS port");
    if (sent > kTrimAfterBytes) {
      answer = {};
      malloc_trim(0);
    }
    if (code) co_return;
    if (!bodyRead) {
      co_await Linger(stream);
      co_return;
    }
    if (!keepAlive) {
      co_await Close(stream);
      co_return;
    }
  }
}

// The answer to a connection past a cap, sent before anything of its request is read.
std::string OverCapAnswer(const std::string& why) {
  const std::string body =
      "{\"status\": 503, \"error\": \"the server holds too many connections (" + why + "), try again later\"}\n";
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 5\r\n"
         "Connection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

net::awaitable<void> Connection(tcp::socket socket, Shared& shared, net::ssl::context* tls) {
  beast::error_code code;
  const tcp::endpoint peer = socket.remote_endpoint(code);
  if (code) co_return;
  const std::string address = peer.address().to_string();
  const ServeOptions& options = shared.options;
  std::string overCap;
  if (shared.connections >= options.maxConnections)
    overCap = std::to_string(shared.connections) + " connections, the limit";
  else if (shared.perAddress[address] >= options.maxConnectionsPerAddress)
    overCap = std::to_string(shared.perAddress[address]) + " connections from this address, the limit";
  if (!overCap.empty()) {
    if (shared.perAddress[address] == 0) shared.perAddress.erase(address);
    shared.log.Line(address, "refused: " + overCap);
    PlainStream stream(std::move(socket));
    if (tls == nullptr) {
      stream.expires_after(kLingering);
      co_await net::async_write(stream, net::buffer(OverCapAnswer(overCap)), NoThrow(code));
      if (!code) co_await Linger(stream);
    }
    co_return;
  }
  Counted counted(shared, address);
  if (tls == nullptr) {
    PlainStream stream(std::move(socket));
    stream.expires_after(options.headerDeadline);
    co_await Converse(stream, shared, address);
    co_return;
  }
  // A TLS connection opens with a handshake record (its first byte 22); anything else is taken
  // for plain HTTP, to be told where to go instead.
  PlainStream plain(std::move(socket));
  plain.expires_after(options.headerDeadline);
  beast::flat_buffer first;
  first.commit(co_await plain.async_read_some(first.prepare(4096), NoThrow(code)));
  if (code) {
    shared.log.Line(address, "closed: no TLS handshake: " + code.message());
    co_return;
  }
  if (static_cast<const unsigned char*>(first.data().data())[0] != kTlsHandshakeRecord) {
    co_await Converse(plain, shared, address, std::move(first), true);
    co_return;
  }
  TlsStream stream(std::move(plain), *tls);
  co_await stream.async_handshake(net::ssl::stream_base::server, first.data(), NoThrow(code));
  if (code) {
    shared.log.Line(address, "closed: no TLS handshake: " + code.message());
    co_return;
  }
  co_await Converse(stream, shared, address);
}

net::awaitable<void> Accept(tcp::acceptor& acceptor, Shared& shared, net::ssl::context* tls) {
  const auto executor = co_await net::this_coro::executor;
  for (;;) {
    beast::error_code code;
    tcp::socket socket = co_await acceptor.async_accept(NoThrow(code));
    if (code) {
      // Out of file descriptors, most often: wait for connections to end instead of spinning.
      shared.log.Line("-", "error: cannot accept a connection: " + code.message());
      net::steady_timer pause(executor, std::chrono::milliseconds(100));
      co_await pause.async_wait(NoThrow(code));
      continue;
    }
    net::co_spawn(executor, Connection(std::move(socket), shared, tls), [&shared](std::exception_ptr failure) {
      if (!failure) return;
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& error) {
        shared.log.Line("-", std::string("error: a connection failed: ") + error.what());
      }
    });
  }
}

// As many connections as the system lets one process hold.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int Fail(const std::string& problem) {
  std::fprintf(stderr, "rvarchive: %s\n", problem.c_str());
  return 2;
}

}  // namespace

int Serve(const ServeOptions& options) {
  std::FILE* logFile = stderr;
  if (!options.logPath.empty()) {
    logFile = std::fopen(options.logPath.c_str(), "a");
    if (logFile == nullptr) return Fail(rvreport::Printable(options.logPath) + ": cannot be opened for the log");
  }
  Log log(logFile);
  Database database(options.database, [&log](const std::string& text) { log.Line("-", text); });
  try {
    database.With([](Store& store) { store.Ping(); });
  } catch (const StoreError& error) {
    if (!error.unavailable) throw;  // a file that is not an archive, a newer schema: no use serving it
    log.Line("-", "error: " + rvreport::Printable(error.what()) + "; answering 503 until the database is reachable");
  }
  std::optional<net::ssl::context> tls;
  if (!options.tlsCertificate.empty()) {
    tls.emplace(net::ssl::context::tls_server);
    tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                     net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1);
    beast::error_code code;
    tls->use_certificate_chain_file(options.tlsCertificate, code);
    if (code) return Fail(rvreport::Printable(options.tlsCertificate) + ": not a certificate: " + code.message());
    tls->use_private_key_file(options.tlsKey, net::ssl::context::pem, code);
    if (code) return Fail(rvreport::Printable(options.tlsKey) + ": not the certificate's key: " + code.message());
  }
  RaiseOpenFileLimit();
  net::io_context io(1);
  const std::string shown = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  tcp::acceptor acceptor(io);
  beast::error_code code;
  tcp::resolver resolver(io);
  const auto endpoints = resolver.resolve(options.host, std::to_string(options.port), tcp::resolver::passive, code);
  if (code || endpoints.empty()) return Fail("cannot listen on " + shown + ": " + code.message());
  const tcp::endpoint endpoint = *endpoints.begin();
  acceptor.open(endpoint.protocol(), code);
  // SO_REUSEADDR lets a new server take a port whose old connections are closing, never one
  // that a server listens on; SO_REUSEPORT, which would share it, is not set.
  if (!code) acceptor.set_option(tcp::acceptor::reuse_address(true), code);
  if (!code && endpoint.protocol() == tcp::v6()) acceptor.set_option(net::ip::v6_only(true), code);
  if (!code) acceptor.bind(endpoint, code);
  if (code == net::error::address_in_use)
    return Fail("cannot listen on " + shown + ":" + std::to_string(options.port) + ": address in use");
  if (!code) acceptor.listen(kBacklog, code);
  if (code) return Fail("cannot listen on " + shown + ":" + std::to_string(options.port) + ": " + code.message());
  const http::Router router = ArchiveRoutes(database, options.releaseSums);
  net::thread_pool databaseThreads(kDatabaseThreads);
  Shared shared{options, router, databaseThreads, log, 0, {}};
  net::co_spawn(io, Accept(acceptor, shared, tls ? &*tls : nullptr), net::detached);
  std::printf("listening on %s://%s:%d\n", tls ? "https" : "http", shown.c_str(), acceptor.local_endpoint().port());
  std::fflush(stdout);
  io.run();
  return 0;
}

}  // namespace rvarchive
