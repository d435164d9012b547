#include "server.h"

// One thread, the connections', holds every socket and every count the caps and the body budget
// keep; the database's threads see only a Job (a request and its answer) and hand it back by
// posting to the connections' thread, so no count is ever touched by two threads. A Job's last
// reference is dropped on the connections' thread too: the database's thread moves its own into
// the post that hands the Job back.

#include <malloc.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "archive.h"
#include "beast_asio.h"
#include "failure.h"
#include "rvreport/escape.h"
#include "http.h"
#include "rvreport/input.h"
#include "routes.h"
#include "store.h"

namespace rvarchive {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 512;
constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;
constexpr int kDatabaseThreads = 4;
// The threads that make Heavy routes' pages (http::Work), apart from the database's, so that
// however many clients read the matrix, a result page has threads of its own; the page cache
// makes each page once a generation, so two keep the cached pages' reads quick.
constexpr int kHeavyPageThreads = 2;
// A refused request's body is read and dropped for this long, so that the client, still
// sending it, reads the answer instead of a reset connection.
constexpr auto kLingering = std::chrono::seconds(2);
// After an answer this large its memory is given back to the system, not kept for the next.
constexpr std::size_t kTrimAfterBytes = std::size_t{1} << 20;
// The content type of a TLS record that carries a handshake, a connection's first byte over TLS.
constexpr unsigned char kTlsHandshakeRecord = 22;
// Past this share of --max-connections a new connection from an address that holds as many as
// any address holds is refused, so that a few addresses cannot take the rest from newcomers.
constexpr int kShareNumerator = 3, kShareDenominator = 4;
// What a 503 of the server's own (a cap, the body budget) tells the client to wait.
constexpr int kRetryAfterSeconds = 5;
// What a connection past a cap sends before it is closed is read and dropped, up to this much.
constexpr std::size_t kRefusedReadBytes = 64 * 1024;
// The kernel takes more of an answer only while fewer bytes than this wait unsent on its socket:
// a slow reader holds that much of the system's memory rather than megabytes, and the send
// deadline sees the client's progress as it reads, not when a large buffer has drained.
constexpr int kUnsentBytes = 128 * 1024;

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

// The address a client's connections are counted under: an IPv4 address, or the /64 of an IPv6
// one (a host is given a /64, and takes any address of it).
std::string CountedAddress(const net::ip::address& address) {
  if (address.is_v4()) return address.to_string();
  const net::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
  net::ip::address_v6::bytes_type bytes = v6.to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return net::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace

std::string CountedAddressOf(const std::string& text) {
  beast::error_code error;
  const net::ip::address address = net::ip::make_address(text, error);
  return error ? std::string() : CountedAddress(address);
}

namespace {

// The connections held, in all and by counted address, and how many addresses hold each count.
class Counts {
 public:
  [[nodiscard]] int Total() const { return total_; }
  [[nodiscard]] int Of(const std::string& address) const {
    const auto found = perAddress_.find(address);
    return found == perAddress_.end() ? 0 : found->second;
  }
  // The most connections any one address holds.
  [[nodiscard]] int Most() const { return holding_.empty() ? 0 : holding_.rbegin()->first; }

  void Add(const std::string& address) {
    int& held = perAddress_[address];
    Move(held, held + 1);
    ++held;
    ++total_;
  }
  void Remove(const std::string& address) {
    const auto found = perAddress_.find(address);
    Move(found->second, found->second - 1);
    if (--found->second == 0) perAddress_.erase(found);
    --total_;
  }

 private:
  void Move(int from, int to) {
    if (from > 0 && --holding_[from] == 0) holding_.erase(from);
    if (to > 0) ++holding_[to];
  }
  int total_ = 0;
  std::unordered_map<std::string, int> perAddress_;
  std::map<int, int> holding_;  // a count held -> the addresses that hold that many
};

// What every connection shares: the routes, the database's threads and the heavy pages', the
// counts the caps hold and the request bodies held, all touched on the connections' thread alone.
struct Shared {
  const ServeOptions& options;
  const http::Router& router;
  net::thread_pool& database;
  net::thread_pool& heavyPages;
  Log& log;
  Counts counts;
  std::size_t bodyBytes = 0;
};

// One connection's place in the counts, given back when the connection ends.
class Counted {
 public:
  Counted(Shared& shared, std::string address) : shared_(shared), address_(std::move(address)) {
    shared_.counts.Add(address_);
  }
  ~Counted() { shared_.counts.Remove(address_); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  Shared& shared_;
  std::string address_;
};

// A request body's bytes in the budget, from its header until its answer is made.
class BodyHeld {
 public:
  BodyHeld() = default;
  BodyHeld(Shared& shared, std::size_t bytes) : shared_(&shared), bytes_(bytes) { shared.bodyBytes += bytes; }
  ~BodyHeld() { Release(); }
  BodyHeld(const BodyHeld&) = delete;
  BodyHeld& operator=(const BodyHeld&) = delete;
  BodyHeld& operator=(BodyHeld&& other) noexcept {
    Release();
    shared_ = std::exchange(other.shared_, nullptr);
    bytes_ = other.bytes_;
    return *this;
  }
  void Release() {
    if (shared_ != nullptr) shared_->bodyBytes -= bytes_;
    shared_ = nullptr;
  }

 private:
  Shared* shared_ = nullptr;
  std::size_t bytes_ = 0;
};

// One request through the database's threads. `clientGone` is set by the connections' thread
// when the client closed its connection while the request waited, so that a request not begun
// is not answered; everything else is the connections' thread's but `answer`, written by the
// database's thread before it posts the Job back.
struct Job {
  explicit Job(const net::any_io_executor& io) : wake(io, Clock::time_point::max()) {}
  http::Request request;
  http::Response answer;
  BodyHeld body;
  std::atomic<bool> clientGone{false};
  bool answered = false;
  net::steady_timer wake;  // cancelled when the answer is made, or the client's connection read
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <typename Stream>
beast::tcp_stream& Tcp(Stream& stream) {
  return beast::get_lowest_layer(stream);
}

// How much of an answer's body went out, and when not all of it, why.
struct Sent {
  std::size_t bytes = 0;
  std::string cut;
};

// Sends `framing` (a header, a chunk's size line), `body` and `trailer` in gathered writes, the
// deadline counted again from each write's progress: a client that reads slowly but steadily is
// sent a long answer whole, one that stops reading is cut off after the deadline.
template <typename Stream>
net::awaitable<void> Send(Stream& stream, const ServeOptions& options, const std::string& framing, net::const_buffer body,
                          std::string_view trailer, Sent& sent) {
  const std::array<net::const_buffer, 3> parts{net::buffer(framing), body, net::buffer(trailer.data(), trailer.size())};
  beast::buffers_suffix<std::array<net::const_buffer, 3>> rest(parts);
  std::size_t written = 0;
  beast::error_code code;
  while (beast::buffer_bytes(rest) != 0) {
    Tcp(stream).expires_after(options.sendDeadline);
    const std::size_t now = co_await stream.async_write_some(rest, NoThrow(code));
    rest.consume(now);
    written += now;
    if (code) break;
  }
  sent.bytes += std::min(body.size(), written > framing.size() ? written - framing.size() : 0);
  if (code == beast::error::timeout)
    sent.cut = "no progress for " + Seconds(options.sendDeadline);
  else if (code)
    sent.cut = code.message();
}

// A header as it goes on the wire, its blank line included.
std::string HeaderText(const bhttp::response<bhttp::empty_body>& head) {
  const bhttp::fields::writer writer(head, head.version(), head.result_int());
  const auto buffers = writer.get();
  std::string text(beast::buffer_bytes(buffers), '\0');
  net::buffer_copy(net::buffer(text), buffers);
  return text;
}

// The answer, its header sent with the first of its body in one write; a body streamed by the
// route is sent chunked, a write a piece. A throw from the stream cuts the answer short.
template <typename Stream>
net::awaitable<Sent> Write(Stream& stream, Shared& shared, const http::Request& request, http::Response& answer,
                           unsigned version, bool keepAlive) {
  bhttp::response<bhttp::empty_body> head{static_cast<bhttp::status>(answer.status), version};
  if (!answer.contentType.empty()) head.set(bhttp::field::content_type, answer.contentType);
  for (const auto& [name, value] : answer.headers) head.insert(name, value);
  head.keep_alive(keepAlive);
  const bool withBody = request.method != "HEAD";
  Sent sent;
  if (!answer.stream) {
    head.content_length(answer.body.size());
    const net::const_buffer body = withBody ? net::buffer(answer.body) : net::const_buffer{};
    co_await Send(stream, shared.options, HeaderText(head), body, {}, sent);
    co_return sent;
  }
  head.chunked(true);
  std::string framing = HeaderText(head);
  if (!withBody) {
    co_await Send(stream, shared.options, framing, {}, {}, sent);
    co_return sent;
  }
  std::string piece = std::move(answer.body);
  for (;;) {
    if (piece.empty()) {
      try {
        piece = co_await net::co_spawn(
            shared.database, [&answer]() -> net::awaitable<std::string> { co_return answer.stream(); },
            net::use_awaitable);
      } catch (const std::exception& error) {
        sent.cut = std::string("the answer failed: ") + error.what();
        answer.problem = error.what();
        co_return sent;
      }
      if (piece.empty()) {
        co_await Send(stream, shared.options, framing + "0\r\n\r\n", {}, {}, sent);
        co_return sent;
      }
    }
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    framing += size;
    co_await Send(stream, shared.options, framing, net::buffer(piece), "\r\n", sent);
    if (!sent.cut.empty()) co_return sent;
    framing.clear();
    piece.clear();
  }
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
  if (parser.chunked())
    return std::pair{411, "a request body needs a Content-Length (at most " + rvreport::SizeText(kMaxRequestBytes) +
                              "), not chunked"};
  // A request with neither Content-Length nor chunked framing has no body (a POST of a hide, say).
  if (parser.content_length() && *parser.content_length() > kMaxRequestBytes)
    return std::pair{413, "the request body is " + std::to_string(*parser.content_length()) + " bytes; the limit is " +
                              rvreport::SizeText(kMaxRequestBytes) + " a request (" +
                              rvreport::SizeText(kMaxReportBytes) + " a report, " +
                              std::to_string(kMaxReportsARequest) + " reports a request)"};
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

// The body budget's refusal of a request from its header, or none; else its bytes held.
std::optional<std::string> OverBudget(Shared& shared, std::size_t bytes, BodyHeld& held) {
  if (bytes == 0) return std::nullopt;
  const std::size_t budget = shared.options.bodyBudget;
  if (shared.bodyBytes + bytes > budget)
    return "request bodies of " + rvreport::SizeText(shared.bodyBytes) + " are held, and this one's " +
           rvreport::SizeText(bytes) + " would pass the budget of " + rvreport::SizeText(budget) + "; try again later";
  held = BodyHeld(shared, bytes);
  return std::nullopt;
}

// Answers `job` on the database's threads (a Heavy route's on the heavy pages' threads) while
// watching the client's connection: a client that closes it before its answer is made ends the
// connection at once, and a request of it not begun is never answered. Bytes the client sends
// meanwhile (its next request) are kept in `buffer`. False when the client has gone.
template <typename Stream>
net::awaitable<bool> AnswerWatching(Stream& stream, Shared& shared, const std::shared_ptr<Job>& job,
                                    beast::flat_buffer& buffer) {
  const auto io = co_await net::this_coro::executor;
  Tcp(stream).expires_never();  // the database's time is not the client's
  bool watched = false;
  beast::error_code watchCode;
  std::size_t watchBytes = 0;
  stream.async_read_some(buffer.prepare(4096), [job, &watched, &watchCode, &watchBytes](beast::error_code code,
                                                                                         std::size_t bytes) {
    watched = true;
    watchCode = code;
    watchBytes = bytes;
    job->wake.cancel();
  });
  net::thread_pool& threads = shared.router.WorkOf(job->request) == http::Work::Heavy ? shared.heavyPages : shared.database;
  net::post(threads, [job, &shared, io]() mutable {
    if (!job->clientGone) Answer(shared.router, job->request, job->answer);
    net::post(io, [job = std::move(job)] {
      job->answered = true;
      job->request.body = {};
      job->body.Release();
      job->wake.cancel();
    });
  });
  // Each wake-up is a completion; one that came while no wait was pending is seen in the flags.
  bool seen = false;
  while (!job->answered || !watched) {
    if (watched && !seen) {
      seen = true;
      buffer.commit(watchBytes);
      if (watchCode && watchCode != net::error::operation_aborted) {
        job->clientGone = true;
        co_return false;
      }
    }
    if (job->answered && !watched) Tcp(stream).cancel();
    beast::error_code ignored;
    co_await job->wake.async_wait(NoThrow(ignored));
  }
  if (!seen) buffer.commit(watchBytes);
  co_return true;
}

// The requests of one connection. `buffer` holds what was read of it before; `httpsOnly`: the
// connection is plain on the HTTPS port, and a request whole in its header is refused with where
// to go instead, under the same deadlines and caps as any.
template <typename Stream>
net::awaitable<void> Converse(Stream& stream, Shared& shared, const std::string& address, beast::flat_buffer buffer = {},
                              bool httpsOnly = false) {
  const ServeOptions& options = shared.options;
  const auto io = co_await net::this_coro::executor;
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
    const auto job = std::make_shared<Job>(io);
    http::Request& request = job->request;
    http::Response& answer = job->answer;
    request = Neutral(parser.get(), address);
    bool bodyRead = false, toHttps = false;
    std::optional<std::string> overBudget;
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
    } else if ((overBudget = OverBudget(shared, parser.content_length().value_or(0), job->body))) {
      Refuse(request, answer, 503, *overBudget);
      answer.SetHeader("Retry-After", std::to_string(kRetryAfterSeconds));
    } else {
      if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, parser.get().version()};
        Tcp(stream).expires_after(options.sendDeadline);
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
      if (!co_await AnswerWatching(stream, shared, job, buffer)) {
        shared.log.Line(address, "closed: " + request.method + " " + rvreport::Printable(request.target) +
                                     ": the client went before its answer");
        co_return;
      }
    }
    const bool keepAlive = bodyRead && parser.get().keep_alive();
    const Sent sent = co_await Write(stream, shared, request, answer, parser.get().version(), keepAlive);
    const std::string line = request.method + " " + rvreport::Printable(request.target) + " " +
                             std::to_string(answer.status) + " " + std::to_string(sent.bytes);
    if (sent.cut.empty()) {
      char timing[32];
      std::snprintf(timing, sizeof timing, " %.1f ms",
                    std::chrono::duration<double, std::milli>(Clock::now() - started).count());
      shared.log.Line(address, line + timing);
    } else {
      shared.log.Line(address, line + " cut: " + sent.cut);
    }
    if (!answer.problem.empty())
      shared.log.Line(address, "error: " + request.method + " " + rvreport::Printable(request.target) + ": " +
                                   rvreport::Printable(answer.problem));
    if (toHttps)
      shared.log.Line(address, "refused: " + request.method + " " + rvreport::Printable(request.target) +
                                   ": plain HTTP on the HTTPS port");
    if (overBudget)
      shared.log.Line(address, "refused: " + request.method + " " + rvreport::Printable(request.target) + ": " +
                                   *overBudget);
    if (sent.bytes > kTrimAfterBytes) {
      answer = {};
      malloc_trim(0);
    }
    if (!sent.cut.empty()) co_return;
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

// Why a new connection from `address` is refused, or nothing.
std::string OverCap(const Shared& shared, const std::string& address) {
  const ServeOptions& options = shared.options;
  const Counts& counts = shared.counts;
  const int held = counts.Of(address);
  const int share = options.maxConnections * kShareNumerator / kShareDenominator;
  if (counts.Total() >= options.maxConnections) return std::to_string(counts.Total()) + " connections, the limit";
  if (held >= options.maxConnectionsPerAddress)
    return std::to_string(held) + " connections from this address, the limit";
  if (held > 0 && counts.Total() >= share && held >= counts.Most())
    return std::to_string(held) + " connections from this address, the most any address holds, past " +
           std::to_string(share) + " connections (" + std::to_string(kShareNumerator) + "/" +
           std::to_string(kShareDenominator) + " of the limit)";
  return "";
}

// The answer to a connection past a cap, sent before anything of its request is read.
std::string OverCapAnswer(const std::string& why) {
  const std::string body =
      "{\"status\": 503, \"error\": \"the server holds too many connections (" + why + "), try again later\"}\n";
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: " +
         std::to_string(kRetryAfterSeconds) + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// A connection past a cap is answered (over TLS, not) and closed before the next is accepted:
// it holds no descriptor and no place past its accept. What its client sent already is read
// first, so that the close is an end of the connection the client reads after the answer, not a
// reset that could drop the answer.
void RefuseAtOnce(tcp::socket& socket, const std::string& why, bool tls) {
  beast::error_code code;
  socket.non_blocking(true, code);
  if (!tls) {
    const std::string answer = OverCapAnswer(why);
    socket.write_some(net::buffer(answer), code);
    char sink[4096];
    for (std::size_t read = 0; !code && read < kRefusedReadBytes;) read += socket.read_some(net::buffer(sink), code);
  }
  socket.close(code);
}

net::awaitable<void> Connection(tcp::socket socket, Shared& shared, net::ssl::context* tls, std::string address,
                                [[maybe_unused]] std::unique_ptr<Counted> counted) {
  beast::error_code code;
  const ServeOptions& options = shared.options;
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
    const tcp::endpoint peer = socket.remote_endpoint(code);
    if (code) continue;
    const std::string address = peer.address().to_string(), counted = CountedAddress(peer.address());
    if (const std::string why = OverCap(shared, counted); !why.empty()) {
      shared.log.Line(address, "refused: " + why);
      RefuseAtOnce(socket, why, tls != nullptr);
      continue;
    }
    // An answer goes out as soon as it is written, not held back to be joined with more.
    socket.set_option(tcp::no_delay(true), code);
    setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentBytes, sizeof kUnsentBytes);
    auto place = std::make_unique<Counted>(shared, counted);
    net::co_spawn(executor, Connection(std::move(socket), shared, tls, address, std::move(place)),
                  [&shared](std::exception_ptr failure) {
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
  net::thread_pool databaseThreads(kDatabaseThreads), heavyPageThreads(kHeavyPageThreads);
  Shared shared{options, router, databaseThreads, heavyPageThreads, log, {}, 0};
  net::co_spawn(io, Accept(acceptor, shared, tls ? &*tls : nullptr), net::detached);
  std::printf("listening on %s://%s:%d\n", tls ? "https" : "http", shown.c_str(), acceptor.local_endpoint().port());
  std::fflush(stdout);
  io.run();
  return 0;
}

}  // namespace rvarchive
