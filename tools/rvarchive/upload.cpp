#include "upload.h"

#include <csignal>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

#include "escape.h"
#include "input.h"
#include "server.h"

namespace rvarchive {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

constexpr auto kConnectDeadline = std::chrono::seconds(30);
constexpr auto kExchangeDeadline = std::chrono::seconds(300);  // a request of 4 MiB and its answer
constexpr int kLongestRetryAfter = 60;                         // seconds
constexpr std::size_t kMaxAnswerBytes = std::size_t{16} << 20;

struct Url {
  bool tls = false;
  std::string host;  // IPv6 without brackets
  std::string port;
  std::string hostHeader;
  std::string prefix;  // the path before /api/..., without a trailing slash
};

std::optional<Url> ParseUrl(const std::string& text) {
  Url url;
  std::string rest;
  if (text.rfind("http://", 0) == 0) {
    rest = text.substr(7);
  } else if (text.rfind("https://", 0) == 0) {
    url.tls = true;
    rest = text.substr(8);
  } else {
    return std::nullopt;
  }
  const std::size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  url.prefix = slash == std::string::npos ? "" : rest.substr(slash);
  while (!url.prefix.empty() && url.prefix.back() == '/') url.prefix.pop_back();
  url.hostHeader = authority;
  std::size_t portAt = std::string::npos;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    url.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      portAt = close + 1;
    }
  } else {
    portAt = authority.rfind(':');
    url.host = authority.substr(0, portAt);
  }
  url.port = portAt == std::string::npos ? (url.tls ? "443" : "80") : authority.substr(portAt + 1);
  if (url.host.empty() || url.port.empty() || url.port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return url;
}

struct Answer {
  int status = 0;
  std::string body;
  std::string retryAfter;
};

const auto kNoThrow = [](beast::error_code& code) { return net::redirect_error(net::use_awaitable, code); };

template <typename Stream>
net::awaitable<void> Exchange(Stream& stream, const bhttp::request<bhttp::string_body>& request, Answer& answer,
                              std::string& problem) {
  beast::error_code code;
  beast::get_lowest_layer(stream).expires_after(kExchangeDeadline);
  co_await bhttp::async_write(stream, request, kNoThrow(code));
  // A server that refuses a request from its header answers before it has read the body, and may
  // close the connection while the body is sent: its answer is read all the same.
  const std::string writeProblem = code ? code.message() : "";
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(kMaxAnswerBytes);
  co_await bhttp::async_read(stream, buffer, parser, kNoThrow(code));
  if (code) {
    problem = writeProblem.empty() ? code.message() : writeProblem;
    co_return;
  }
  answer.status = static_cast<int>(parser.get().result_int());
  answer.body = parser.get().body();
  answer.retryAfter = std::string(parser.get()[bhttp::field::retry_after]);
}

net::awaitable<void> Send(const Url& url, net::ssl::context* tls, const bhttp::request<bhttp::string_body>& request,
                          Answer& answer, std::string& problem) {
  const auto executor = co_await net::this_coro::executor;
  beast::error_code code;
  tcp::resolver resolver(executor);
  const auto endpoints = co_await resolver.async_resolve(url.host, url.port, kNoThrow(code));
  if (code) {
    problem = url.host + ": " + code.message();
    co_return;
  }
  beast::tcp_stream tcpStream(executor);
  tcpStream.expires_after(kConnectDeadline);
  co_await tcpStream.async_connect(endpoints, kNoThrow(code));
  if (code) {
    problem = code.message();
    co_return;
  }
  if (tls == nullptr) {
    co_await Exchange(tcpStream, request, answer, problem);
    co_return;
  }
  beast::ssl_stream<beast::tcp_stream> stream(std::move(tcpStream), *tls);
  beast::error_code parsed;
  net::ip::make_address(url.host, parsed);
  if (parsed)  // a name, not an address: sent for the server to pick its certificate (SNI)
    SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             const_cast<char*>(url.host.c_str()));
  stream.set_verify_callback(net::ssl::host_name_verification(url.host));
  beast::get_lowest_layer(stream).expires_after(kConnectDeadline);
  co_await stream.async_handshake(net::ssl::stream_base::client, kNoThrow(code));
  if (code) {
    problem = "TLS: " + code.message();
    co_return;
  }
  co_await Exchange(stream, request, answer, problem);
}

// The parts' boundary: random, and in none of the reports.
std::string Boundary(const std::vector<std::string>& contents) {
  std::random_device random;
  for (;;) {
    char text[48];
    std::snprintf(text, sizeof text, "rvarchive-%08x%08x%08x", random(), random(), random());
    bool inside = false;
    for (const std::string& content : contents) inside = inside || content.find(text) != std::string::npos;
    if (!inside) return text;
  }
}

// A file name in a Content-Disposition's quotes.
std::string Quotable(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string FieldPart(const std::string& boundary, const std::string& name, const std::string& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

std::string ReportHead(const std::string& boundary, const std::string& file) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"report\"; filename=\"" + Quotable(file) +
         "\"\r\nContent-Type: text/plain\r\n\r\n";
}

// Reports in order, in requests of at most `maxReports` and `maxBytes` of body; a report too
// large alone goes in a request of its own, for the server to say why it is refused.
std::vector<std::vector<std::size_t>> Batches(const std::vector<std::size_t>& partBytes, std::size_t overhead,
                                              std::size_t maxReports, std::size_t maxBytes) {
  std::vector<std::vector<std::size_t>> batches;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < partBytes.size(); ++i) {
    if (batches.empty() || batches.back().size() == maxReports || bytes + partBytes[i] > maxBytes) {
      batches.emplace_back();
      bytes = overhead;
    }
    batches.back().push_back(i);
    bytes += partBytes[i];
  }
  return batches;
}

std::string ErrorText(const Answer& answer) {
  const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string()) return body["error"].get<std::string>();
  std::string text = answer.body.substr(0, 300);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? "no reason given" : text;
}

int Fail(const std::string& problem) {
  std::fprintf(stderr, "rvarchive: %s\n", problem.c_str());
  return 2;
}

}  // namespace

int Upload(const UploadOptions& options) {
  // Every failure to write is an error to report, never a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::optional<Url> url = ParseUrl(options.url);
  if (!url) return Fail("--to: " + rvreport::Quoted(options.url) + " is not http://HOST[:PORT] or https://HOST[:PORT]");
  std::vector<std::string> contents;
  for (const std::string& file : options.files) {
    std::string raw, problem;
    if (!rvreport::ReadFile(file, raw, problem)) return Fail(rvreport::Printable(file) + ": cannot be read: " + problem);
    contents.push_back(std::move(raw));
  }
  const std::string boundary = Boundary(contents);
  const std::string fields = FieldPart(boundary, "machine", options.fields.machine) +
                             FieldPart(boundary, "program", options.fields.program) +
                             FieldPart(boundary, "notes", options.fields.notes) +
                             FieldPart(boundary, "partial", options.fields.partial ? "1" : "0") +
                             FieldPart(boundary, "processor", ProcessorText(options.fields.machineFields.processor)) +
                             FieldPart(boundary, "system", options.fields.machineFields.system) +
                             FieldPart(boundary, "toolchain", options.fields.machineFields.toolchain);
  const std::string closing = "--" + boundary + "--\r\n";
  std::vector<std::size_t> partBytes;
  for (std::size_t i = 0; i < contents.size(); ++i)
    partBytes.push_back(ReportHead(boundary, options.files[i]).size() + contents[i].size() + 2);
  std::optional<net::ssl::context> tls;
  if (url->tls) {
    tls.emplace(net::ssl::context::tls_client);
    beast::error_code code;
    if (options.caFile.empty())
      tls->set_default_verify_paths(code);
    else
      tls->load_verify_file(options.caFile, code);
    if (code) return Fail(rvreport::Printable(options.caFile) + ": no certificates: " + code.message());
    tls->set_verify_mode(net::ssl::verify_peer);
  }
  net::io_context io;
  for (const std::vector<std::size_t>& batch :
       Batches(partBytes, fields.size() + closing.size(), kMaxReportsARequest, kMaxRequestBytes)) {
    bhttp::request<bhttp::string_body> request{bhttp::verb::post, url->prefix + "/api/results", 11};
    request.set(bhttp::field::host, url->hostHeader);
    request.set(bhttp::field::authorization, "Bearer " + options.token);
    request.set(bhttp::field::content_type, "multipart/form-data; boundary=" + boundary);
    request.body() = fields;
    for (const std::size_t i : batch) request.body() += ReportHead(boundary, options.files[i]) + contents[i] + "\r\n";
    request.body() += closing;
    request.prepare_payload();
    Answer answer;
    for (int attempt = 0;; ++attempt) {
      answer = {};
      std::string problem;
      net::co_spawn(io, Send(*url, tls ? &*tls : nullptr, request, answer, problem), net::detached);
      io.restart();
      io.run();
      if (!problem.empty()) return Fail("no answer from " + options.url + ": " + problem);
      if (answer.status != 503 || attempt == options.retries) break;
      int wait = 1;
      if (!answer.retryAfter.empty() && answer.retryAfter.find_first_not_of("0123456789") == std::string::npos &&
          answer.retryAfter.size() < 6)
        wait = std::min(std::stoi(answer.retryAfter), kLongestRetryAfter);
      std::fprintf(stderr, "rvarchive: the server is not ready (503): %s; trying again in %d s\n",
                   rvreport::Printable(ErrorText(answer)).c_str(), wait);
      std::this_thread::sleep_for(std::chrono::seconds(wait));
    }
    if (answer.status != 201 && answer.status != 200)
      return Fail("refused (" + std::to_string(answer.status) + "): " + rvreport::Printable(ErrorText(answer)));
    const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
    if (!body.is_object() || !body.contains("results") || !body["results"].is_array())
      return Fail("the server's answer (" + std::to_string(answer.status) + ") is not the archive's: " +
                  rvreport::Printable(answer.body.substr(0, 200)));
    for (const auto& result : body["results"])
      std::printf("%lld\t%s%s\n", result.value("id", 0LL), rvreport::Printable(result.value("name", std::string())).c_str(),
                  result.value("new", true) ? ""
                  : result.contains("fields_not_taken")
                      ? (" (stored before, the same report; " + result.value("fields_not_taken", std::string()) + ")").c_str()
                      : " (stored before, the same report)");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace rvarchive
