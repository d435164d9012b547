/*
 * Sends report files to an archive server over HTTP or HTTPS, as multipart form uploads, and
 * prints what became of them. Upload reads the files, splits them into requests that keep the
 * limits on count and size, and sends these one after another, each over a new connection. Send
 * resolves, connects and, for HTTPS, checks the certificate; Exchange then writes the request and
 * reads the answer. Both run as coroutines and report through the caller's Answer and problem
 * text, where a problem that is not empty means that no answer came.
 */
#include "upload.h"

#include "upload_fields.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

#include "beast_asio.h"
#include "failure.h"
#include "rvreport/escape.h"
#include "rvreport/input.h"
#include "server.h"

namespace rvarchive {
namespace {

// Given once to connecting and once more to the TLS handshake.
constexpr auto kConnectDeadline = std::chrono::seconds(30);
constexpr auto kExchangeDeadline = std::chrono::seconds(300);  // a request of 4 MiB and its answer
constexpr int kLongestRetryAfter = 60;                         // seconds
constexpr std::size_t kMaxAnswerBytes = std::size_t{16} << 20;

// host is what is resolved and checked against the certificate; hostHeader is the same part of the
// URL as it was typed, with its port and brackets.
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
      // After the closing bracket there may be a port and nothing else.
      if (authority[close + 1] != ':') return std::nullopt;
      portAt = close + 1;
    }
  } else {
    // Without a colon portAt is npos, and the substr below then takes the whole authority as the
    // host.
    portAt = authority.rfind(':');
    url.host = authority.substr(0, portAt);
  }
  url.port = portAt == std::string::npos ? (url.tls ? "443" : "80") : authority.substr(portAt + 1);
  // "host:" is refused here, as its port is empty and no default is put in.
  if (url.host.empty() || url.port.empty() || url.port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return url;
}

struct Answer {
  int status = 0;
  std::string body;
  std::string retryAfter;
};

// The host names and addresses a certificate is for: its subjectAltName's, else its common name.
std::string CertificateNames(X509* certificate) {
  std::vector<std::string> names;
  // Null when the certificate has no such extension: OpenSSL then counts -1 names, so the loop
  // does not run, and freeing null does nothing.
  auto* const alternatives =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
    const GENERAL_NAME* const name = sk_GENERAL_NAME_value(alternatives, i);
    if (name->type == GEN_DNS) {
      const ASN1_STRING* const text = name->d.dNSName;
      // The length is passed because the string may hold any bytes and its end is not marked by a
      // NUL alone.
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                         static_cast<std::size_t>(ASN1_STRING_length(text)));
    } else if (name->type == GEN_IPADD) {
      const ASN1_STRING* const bytes = name->d.iPAddress;
      const unsigned char* const data = ASN1_STRING_get0_data(bytes);
      // An address is stored as raw bytes, 4 for IPv4 and 16 for IPv6; one of another length is
      // passed over.
      if (ASN1_STRING_length(bytes) == 4) {
        net::ip::address_v4::bytes_type v4;
        std::copy(data, data + 4, v4.begin());
        names.push_back(net::ip::make_address_v4(v4).to_string());
      } else if (ASN1_STRING_length(bytes) == 16) {
        net::ip::address_v6::bytes_type v6;
        std::copy(data, data + 16, v6.begin());
        names.push_back(net::ip::make_address_v6(v6).to_string());
      }
    }
  }
  GENERAL_NAMES_free(alternatives);
  if (names.empty()) {
    const X509_NAME* const subject = X509_get_subject_name(certificate);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    const ASN1_STRING* const common = at < 0 ? nullptr : X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    if (common != nullptr)
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(common)),
                         static_cast<std::size_t>(ASN1_STRING_length(common)));
  }
  std::string text;
  // The names come from the server and end up on a terminal, so they are made printable first.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + rvreport::Printable(name, 200);
  return text;
}

// Why a TLS handshake failed, in the words of what to do about it where there is something.
std::string VerifyProblem(long verified, const std::string& host, const std::string& names, const std::string& caFile,
                          const beast::error_code& code) {
  // Told apart by OpenSSL's result: a certificate for another host, one whose issuer is not known,
  // and the rest, such as an expired one. With no CA file given, the second kind suggests --ca;
  // otherwise the message names the file.
  switch (verified) {
    case X509_V_OK:
      return code.message();  // not the certificate: the handshake itself
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "the server's certificate is not for " + host + " (it names " + (names.empty() ? "no host" : names) + ")";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      if (caFile.empty())
        return std::string("the server's certificate is not trusted (") + X509_verify_cert_error_string(verified) +
               "): give its CA with --ca";
      return "the server's certificate is not trusted by " + rvreport::Printable(caFile) + " (" +
             X509_verify_cert_error_string(verified) + ")";
    default:
      return std::string("the server's certificate is refused: ") + X509_verify_cert_error_string(verified);
  }
}

// Works over a plain or a TLS stream; get_lowest_layer reaches the TCP stream that holds the
// timer. One deadline covers both the writing and the reading.
template <typename Stream>
net::awaitable<void> Exchange(Stream& stream, const bhttp::request<bhttp::string_body>& request, Answer& answer,
                              std::string& problem) {
  beast::error_code code;
  beast::get_lowest_layer(stream).expires_after(kExchangeDeadline);
  co_await bhttp::async_write(stream, request, NoThrow(code));
  // A server that refuses a request from its header answers before it has read the body, and may
  // close the connection while the body is sent: its answer is read all the same.
  const std::string writeProblem = code ? code.message() : "";
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // A longer answer ends the read with an error.
  parser.body_limit(kMaxAnswerBytes);
  co_await bhttp::async_read(stream, buffer, parser, NoThrow(code));
  if (code) {
    // When both failed, the write's error is given, since it came first.
    problem = writeProblem.empty() ? code.message() : writeProblem;
    co_return;
  }
  answer.status = static_cast<int>(parser.get().result_int());
  answer.body = parser.get().body();
  answer.retryAfter = std::string(parser.get()[bhttp::field::retry_after]);
}

// One request over one new connection. The reference parameters must outlive the coroutine, which
// Upload ensures by running the io_context to its end before it goes on.
net::awaitable<void> Send(const Url& url, net::ssl::context* tls, const std::string& caFile,
                          const bhttp::request<bhttp::string_body>& request, Answer& answer, std::string& problem) {
  const auto executor = co_await net::this_coro::executor;
  beast::error_code code;
  tcp::resolver resolver(executor);
  const auto endpoints = co_await resolver.async_resolve(url.host, url.port, NoThrow(code));
  if (code) {
    problem = url.host + ": " + code.message();
    co_return;
  }
  beast::tcp_stream tcpStream(executor);
  tcpStream.expires_after(kConnectDeadline);
  // Tries the resolved addresses in turn, under the one deadline set above.
  co_await tcpStream.async_connect(endpoints, NoThrow(code));
  if (code) {
    problem = code.message();
    co_return;
  }
  if (tls == nullptr) {
    co_await Exchange(tcpStream, request, answer, problem);
    co_return;
  }
  beast::ssl_stream<beast::tcp_stream> stream(std::move(tcpStream), *tls);
  SSL* const ssl = stream.native_handle();
  // OpenSSL checks the certificate's name itself, and says which check failed.
  beast::error_code parsed;
  // Used only to learn whether the host parses as an address.
  net::ip::make_address(url.host, parsed);
  if (parsed) {  // a name, not an address: sent for the server to pick its certificate (SNI)
    SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(url.host.c_str()));
    // Without a name or address set here, OpenSSL would check the chain but not whom the
    // certificate is for.
    SSL_set1_host(ssl, url.host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url.host.c_str());
  }
  std::string names;  // the server's certificate's, once it is seen
  // Called for the certificates of the chain; depth 0 is the server's own, whose names are kept
  // for the error text. Returning preverified leaves the verdict to OpenSSL, and returning true
  // instead would accept a certificate that it refused.
  stream.set_verify_callback([&names](bool preverified, net::ssl::verify_context& context) {
    X509_STORE_CTX* const store = context.native_handle();
    if (X509_STORE_CTX_get_error_depth(store) == 0) names = CertificateNames(X509_STORE_CTX_get_current_cert(store));
    return preverified;
  });
  beast::get_lowest_layer(stream).expires_after(kConnectDeadline);
  co_await stream.async_handshake(net::ssl::stream_base::client, NoThrow(code));
  if (code) {
    problem = "TLS: " + VerifyProblem(SSL_get_verify_result(ssl), url.host, names, caFile, code);
    co_return;
  }
  co_await Exchange(stream, request, answer, problem);
}

// The parts' boundary: random, and in none of the reports.
std::string Boundary(const std::vector<std::string>& contents) {
  std::random_device random;
  // A boundary that occurred inside a report would end that part early, so another is drawn until
  // none holds it.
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
  // A quote would end the file name, and a line end the header line: a"b.txt is sent as a%22b.txt.
  std::string out;
  for (const char c : name) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

std::string FieldPart(const std::string& boundary, const std::string& name, const std::string& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// Ends with the blank line after the headers; the caller adds the report and a closing line end.
std::string ReportHead(const std::string& boundary, const std::string& file) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + kReportField + "\"; filename=\"" + Quotable(file) +
         "\"\r\nContent-Type: text/plain\r\n\r\n";
}

// Reports in order, in requests of at most `maxReports` and `maxBytes` of body, `overhead` the
// bytes of a request's body besides its reports' parts. A report `tooLarge` marks goes in a
// request of its own, for the server to say why it is refused, and the reports after it in the
// next.
std::vector<std::vector<std::size_t>> Batches(const std::vector<std::size_t>& partBytes,
                                              const std::vector<bool>& tooLarge, std::size_t overhead,
                                              std::size_t maxReports, std::size_t maxBytes) {
  std::vector<std::vector<std::size_t>> batches;
  std::size_t bytes = 0;
  bool takesMore = false;  // whether the last request may take another report
  for (std::size_t i = 0; i < partBytes.size(); ++i) {
    // takesMore is false at the start, so back() is not reached while there are no batches. With
    // overhead 100, a limit of 1000 bytes and parts of 400, 400 and 300, the count goes 500, 900;
    // 900 + 300 is too much, so the third part opens a new request at 400.
    if (!takesMore || tooLarge[i] || batches.back().size() == maxReports || bytes + partBytes[i] > maxBytes) {
      batches.emplace_back();
      bytes = overhead;
    }
    batches.back().push_back(i);
    bytes += partBytes[i];
    takesMore = !tooLarge[i];
  }
  return batches;
}

std::string ErrorText(const Answer& answer) {
  // With exceptions off, a body that is not JSON gives a value that is no object, and the start of
  // the raw body is used instead.
  const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string()) return body["error"].get<std::string>();
  std::string text = answer.body.substr(0, 300);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? "no reason given" : text;
}

}  // namespace

// Returns 0 when the reports were stored or had been before. Most failures end the upload at once,
// and requests already answered stay stored; the refusal of a report marked too large is noted in
// the status while the rest are still sent.
int Upload(const UploadOptions& options) {
  // Every failure to write is an error to report, never a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::optional<Url> url = ParseUrl(options.url);
  if (!url) return Fail("--to: " + rvreport::Quoted(options.url) + " is not http://HOST[:PORT] or https://HOST[:PORT]");
  std::vector<std::string> contents;
  // All files are read before the first request, so one that cannot be read fails the upload with
  // nothing sent.
  for (const std::string& file : options.files) {
    std::string raw, problem;
    if (!rvreport::ReadFile(file, raw, problem))
      return Fail(rvreport::Printable(file) + ": cannot be read: " + problem);
    contents.push_back(std::move(raw));
  }
  const std::string boundary = Boundary(contents);
  // The upload's fields, each of the one list the server reads, a field not known left out.
  std::string fields = FieldPart(boundary, kPartialField, options.fields.partial ? "1" : "0");
  const std::map<std::string, std::string> values = UploadValues(options.fields);
  // at() throws for a missing name, so UploadValues must give a value, empty if need be, for each
  // entry of kUploadTexts.
  for (const UploadText& field : kUploadTexts)
    if (const std::string& value = values.at(field.name); !value.empty()) fields += FieldPart(boundary, field.name, value);
  const std::string closing = "--" + boundary + "--\r\n";
  std::vector<std::size_t> partBytes;
  // The 2 is the line end after the report. These sizes must match what is put into the body
  // below, or a request could pass the limit.
  for (std::size_t i = 0; i < contents.size(); ++i)
    partBytes.push_back(ReportHead(boundary, options.files[i]).size() + contents[i].size() + 2);
  // A report the server refuses in any request: past a report's limit, or past a request's with
  // the request's fields. It is refused on its own, named, and the others are stored.
  const std::size_t overhead = fields.size() + closing.size();
  std::vector<bool> tooLarge;
  for (std::size_t i = 0; i < contents.size(); ++i)
    tooLarge.push_back(contents[i].size() > kMaxReportBytes || overhead + partBytes[i] > kMaxRequestBytes);
  std::optional<net::ssl::context> tls;
  if (url->tls) {
    tls.emplace(net::ssl::context::tls_client);
    beast::error_code code;
    // A CA file given takes the place of the system's certificates; it does not add to them.
    if (options.caFile.empty())
      tls->set_default_verify_paths(code);
    else
      tls->load_verify_file(options.caFile, code);
    if (code) return Fail(rvreport::Printable(options.caFile) + ": no certificates: " + code.message());
    tls->set_verify_mode(net::ssl::verify_peer);
  }
  net::io_context io;
  int status = 0;
  for (const std::vector<std::size_t>& batch :
       Batches(partBytes, tooLarge, overhead, kMaxReportsARequest, kMaxRequestBytes)) {
    bhttp::request<bhttp::string_body> request{bhttp::verb::post, url->prefix + "/api/results", 11};
    request.set(bhttp::field::host, url->hostHeader);
    request.set(bhttp::field::authorization, "Bearer " + options.token);
    request.set(bhttp::field::content_type, "multipart/form-data; boundary=" + boundary);
    request.body() = fields;
    for (const std::size_t i : batch) request.body() += ReportHead(boundary, options.files[i]) + contents[i] + "\r\n";
    request.body() += closing;
    // Sets the Content-Length, so it has to follow the last change to the body.
    request.prepare_payload();
    Answer answer;
    // Repeats only for a 503, and at most options.retries times: with 2 retries the request is
    // sent up to 3 times.
    for (int attempt = 0;; ++attempt) {
      answer = {};
      std::string problem;
      net::co_spawn(io, Send(*url, tls ? &*tls : nullptr, options.caFile, request, answer, problem), net::detached);
      // Once run() has returned for lack of work the io_context counts as stopped, and without
      // restart the next run() would return at once.
      io.restart();
      io.run();
      if (!problem.empty()) return Fail("cannot send to " + options.url + ": " + problem);
      if (answer.status != 503 || attempt == options.retries) break;
      // Retry-After counts only as a plain number of seconds: "7" waits 7 s, "120" is cut to 60,
      // and a date falls back to 1 s. The limit of five digits keeps stoi in range.
      int wait = 1;
      if (!answer.retryAfter.empty() && answer.retryAfter.find_first_not_of("0123456789") == std::string::npos &&
          answer.retryAfter.size() < 6)
        wait = std::min(std::stoi(answer.retryAfter), kLongestRetryAfter);
      std::fprintf(stderr, "rvarchive: the server is not ready (503): %s; trying again in %d s\n",
                   rvreport::Printable(ErrorText(answer)).c_str(), wait);
      std::this_thread::sleep_for(std::chrono::seconds(wait));
    }
    if (answer.status != 201 && answer.status != 200) {
      const std::string refusal =
          "refused (" + std::to_string(answer.status) + "): " + rvreport::Printable(ErrorText(answer));
      // A report marked too large is alone in its request, so the first index names it.
      if (!tooLarge[batch.front()]) return Fail(refusal);
      status = Fail(rvreport::Printable(options.files[batch.front()]) + ": " + refusal);
      continue;
    }
    const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
    if (!body.is_object() || !body.contains("results") || !body["results"].is_array())
      return Fail("the server's answer (" + std::to_string(answer.status) +
                  ") is not the archive's: " + rvreport::Printable(answer.body.substr(0, 200)));
    // One line for each result: id, tab, name, and a note when it was stored before. A result
    // without "new" is taken as new.
    for (const auto& result : body["results"])
      std::printf("%lld\t%s%s\n", result.value("id", 0LL), rvreport::Printable(result.value("name", std::string())).c_str(),
                  result.value("new", true)             ? ""
                  : result.contains("fields_not_taken") ? (std::string(" (stored before, the same report; ") + kFieldsNotTaken + ")").c_str()
                                                        : " (stored before, the same report)");
    // Flushed after each request, so that what is stored has been shown even if a later request
    // fails.
    std::fflush(stdout);
  }
  return status;
}

}  // namespace rvarchive
