#include "server.h"

#include <httplib.h>

#include <cstdio>
#include <utility>

#include "escape.h"
#include "input.h"
#include "http.h"
#include "routes.h"
#include "store.h"

namespace rvarchive {
namespace {

// The request as the routes take it. A multipart body, which cpp-httplib has taken apart, is
// put together again byte for byte.
http::Request Neutral(const httplib::Request& req) {
  http::Request out;
  out.method = req.method;
  http::SetTarget(out, req.target);
  for (const auto& [name, value] : req.headers) out.headers.emplace_back(name, value);
  out.address = req.remote_addr;
  out.body = req.body;
  if (req.is_multipart_form_data()) {
    const std::string boundary = "rvarchive-form-boundary-0f8e2d";
    for (auto& [name, value] : out.headers)
      if (http::SameText(name, "Content-Type")) value = "multipart/form-data; boundary=" + boundary;
    out.body.clear();
    for (const auto& [name, file] : req.files) {
      out.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + file.name + "\"";
      if (!file.filename.empty()) out.body += "; filename=\"" + file.filename + "\"";
      out.body += "\r\n";
      if (!file.content_type.empty()) out.body += "Content-Type: " + file.content_type + "\r\n";
      out.body += "\r\n" + file.content + "\r\n";
    }
    out.body += "--" + boundary + "--\r\n";
  }
  return out;
}

void Send(const http::Response& from, httplib::Response& res) {
  res.status = from.status;
  for (const auto& [name, value] : from.headers) res.set_header(name, value);
  if (!from.stream) return res.set_content(from.body, from.contentType.c_str());
  // Sent chunked as it is made: the body first, then each text the stream gives.
  res.set_chunked_content_provider(from.contentType, [first = from.body, stream = from.stream](std::size_t, httplib::DataSink& sink) mutable {
    std::string more = first.empty() ? stream() : std::exchange(first, std::string());
    if (more.empty()) {
      sink.done();
      return true;
    }
    return sink.write(more.data(), more.size());
  });
}

}  // namespace

int Serve(const std::string& database, const std::string& host, int port) {
  Database archive(database);
  archive.With([](Store& store) { return store.Count(Filter{}); });  // a database that cannot be opened stops here
  const http::Router router = ArchiveRoutes(archive);
  httplib::Server server;
  server.set_payload_max_length(kMaxRequestBytes);
  // A body past the limit is refused from its Content-Length, before any of it is read; a body
  // without one (chunked) is refused too, as its size is not known until it is read.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "POST" && req.method != "PUT") return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("Connection", "close");
    const http::Request neutral = Neutral(req);
    http::Response answer;
    if (!req.has_header("Content-Length")) {
      Refuse(neutral, answer, 411, "a request body needs a Content-Length (at most " + rvreport::SizeText(kMaxRequestBytes) + ")");
      Send(answer, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string length = req.get_header_value("Content-Length");
    if (length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(length) > kMaxRequestBytes) {
      Refuse(neutral, answer, 413, "the request body is " + length + " bytes; the limit is " + rvreport::SizeText(kMaxRequestBytes) +
                                       " a request (1 MiB a report, 100 reports a request)");
      Send(answer, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto any = [&router](const httplib::Request& req, httplib::Response& res) {
    http::Request neutral = Neutral(req);
    http::Response answer;
    Answer(router, neutral, answer);
    if (!answer.problem.empty()) std::fprintf(stderr, "rvarchive: %s %s: %s\n", req.method.c_str(), req.path.c_str(), answer.problem.c_str());
    Send(answer, res);
  };
  server.Get(".*", any);
  server.Post(".*", any);
  server.Put(".*", any);
  server.Delete(".*", any);
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    http::Response answer;
    Refuse(Neutral(req), answer,  res.status, res.status == 413 ? "the request body is past the limit of " + rvreport::SizeText(kMaxRequestBytes)
                                                    : "the request was refused");
    Send(answer, res);
    return httplib::Server::HandlerResponse::Handled;
  }));

  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "rvarchive: cannot listen on %s:%d\n", host.c_str(), port);
    return 2;
  }
  std::printf("listening on http://%s:%d\n", host.find(':') != std::string::npos ? ("[" + host + "]").c_str() : host.c_str(),
              bound);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 2;
}

}  // namespace rvarchive
