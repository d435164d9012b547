#include "server.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "archive.h"
#include "escape.h"
#include "input.h"
#include "pages.h"
#include "store.h"
#include "views.h"

namespace rvarchive {
namespace {

constexpr long long kListRows = 1000;        // the most rows a list page shows
constexpr long long kLastPage = 1'000'000'000;  // so that the rows skipped stay a long long's
constexpr long long kApiRows = 100;       // an API page's rows when the request names no limit
constexpr long long kMostApiRows = 1000;  // the most it may name

void Json(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", "application/json");
}

void JsonError(httplib::Response& res, int status, const std::string& message) {
  Json(res, status, {{"status", status}, {"error", rvreport::ValidUtf8(message)}});
}

void HtmlPage(httplib::Response& res, int status, const std::string& page) {
  res.status = status;
  res.set_content(page, "text/html; charset=utf-8");
}

std::optional<long long> IdOf(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(text);
}

Filter FilterOf(const httplib::Request& req) {
  Filter filter;
  filter.program = req.get_param_value("program");
  filter.machine = req.get_param_value("machine");
  const std::string sort = req.get_param_value("sort");
  if (sort == "program") filter.sort = Filter::Sort::Program;
  if (sort == "machine") filter.sort = Filter::Sort::Machine;
  if (sort == "median") filter.sort = Filter::Sort::Median;
  filter.descending = req.get_param_value("order") == "desc";
  return filter;
}

// Seconds from a query: a plain decimal number, or none.
std::optional<double> SecondsOf(const std::string& text) {
  if (text.empty() || text.size() > 24 || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  return *end == '\0' ? std::optional<double>(seconds) : std::nullopt;
}

// The filter and order of an API request, for its next page's link: "program=P&machine=M&sort=S&".
std::string ApiQuery(const httplib::Request& req) {
  std::string query;
  for (const char* name : {"program", "machine", "sort", "order"})
    if (req.has_param(name)) query += std::string(name) + "=" + pages::Query(req.get_param_value(name)) + "&";
  return query;
}

// The store, opened again after a failure: a PostgreSQL server that went away and came back.
class Archive {
 public:
  explicit Archive(std::string location) : location_(std::move(location)) {}

  template <typename Work>
  auto With(Work work) {
    std::shared_ptr<Store> store;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!store_) store_ = OpenStore(location_);
      store = store_;
    }
    try {
      return work(*store);
    } catch (const StoreError& error) {
      if (error.unavailable) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (store_ == store) store_.reset();
      }
      throw;
    }
  }

 private:
  std::string location_;
  std::mutex mutex_;
  std::shared_ptr<Store> store_;
};

bool IsApi(const httplib::Request& req) {
  return req.path.rfind("/api/", 0) == 0;
}

void Post(Archive& archive, const httplib::Request& req, httplib::Response& res) {
  const std::string authorization = req.get_header_value("Authorization");
  const std::string bearer = "Bearer ";
  if (authorization.compare(0, bearer.size(), bearer) != 0 || authorization.size() == bearer.size())
    return JsonError(res, 401, "an upload needs a token: Authorization: Bearer TOKEN (rvarchive token add NAME makes one)");
  const std::string hash = Sha256(authorization.substr(bearer.size()));
  if (!req.is_multipart_form_data())
    return JsonError(res, 400, "the body is multipart/form-data: fields machine, program, notes and one file \"report\" a report");
  Fields fields;
  fields.machine = req.has_file("machine") ? req.get_file_value("machine").content : "";
  fields.program = req.has_file("program") ? req.get_file_value("program").content : "";
  fields.notes = req.has_file("notes") ? req.get_file_value("notes").content : "";
  fields.partial = req.has_file("partial") && req.get_file_value("partial").content == "1";
  std::vector<httplib::MultipartFormData> reports;
  const auto [first, last] = req.files.equal_range("report");
  for (auto each = first; each != last; ++each) reports.push_back(each->second);
  if (reports.empty()) return JsonError(res, 400, "no report: send each as a file field named \"report\"");
  if (reports.size() > kMaxReportsARequest)
    return JsonError(res, 413, std::to_string(reports.size()) + " reports in one request; the limit is " +
                                   std::to_string(kMaxReportsARequest) + " reports a request");
  if (!archive.With([&](Store& store) { return store.TokenValid(hash); }))
    return JsonError(res, 403, "the token is not valid: unknown or revoked");
  if (const auto refused = CheckFields(fields)) return JsonError(res, refused->tooLarge ? 413 : 422, refused->message);
  std::vector<NewResult> results;
  for (const httplib::MultipartFormData& report : reports) {
    const std::string name = report.filename.empty() ? "(upload)" : report.filename;
    Refusal refusal;
    std::optional<NewResult> result = ReadForArchive(report.content, name, fields, refusal);
    if (!result) return JsonError(res, refusal.tooLarge ? 413 : 422, refusal.message);
    results.push_back(std::move(*result));
  }
  const std::vector<Added> added = archive.With([&](Store& store) { return store.Add(results); });
  nlohmann::json body = nlohmann::json::array();
  bool anyNew = false;
  for (std::size_t i = 0; i < added.size(); ++i) {
    body.push_back({{"id", added[i].id}, {"name", results[i].name}, {"new", added[i].isNew},
                    {"url", "/results/" + std::to_string(added[i].id)}});
    anyNew = anyNew || added[i].isNew;
  }
  Json(res, anyNew ? 201 : 200, {{"results", body}});
}

}  // namespace

int Serve(const std::string& database, const std::string& host, int port) {
  Archive archive(database);
  archive.With([](Store& store) { return store.Count(Filter{}); });  // a database that cannot be opened stops here
  httplib::Server server;
  server.set_payload_max_length(kMaxRequestBytes);
  // A body past the limit is refused from its Content-Length, before any of it is read; a body
  // without one (chunked) is refused too, as its size is not known until it is read.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "POST" && req.method != "PUT") return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("Connection", "close");
    if (!req.has_header("Content-Length")) {
      JsonError(res, 411, "a request body needs a Content-Length (at most " + rvreport::SizeText(kMaxRequestBytes) + ")");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string length = req.get_header_value("Content-Length");
    if (length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(length) > kMaxRequestBytes) {
      JsonError(res, 413, "the request body is " + length + " bytes; the limit is " + rvreport::SizeText(kMaxRequestBytes) +
                              " a request (1 MiB a report, 100 reports a request)");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr failure) {
    std::string message = "failed";
    int status = 500;
    try {
      std::rethrow_exception(failure);
    } catch (const StoreError& error) {
      message = error.what();
      if (error.unavailable) {
        status = 503;
        message = "the database is not reachable, try again later: " + message;
      }
    } catch (const std::exception& error) {
      message = error.what();
    }
    if (status == 503) res.set_header("Retry-After", "5");
    if (IsApi(req))
      JsonError(res, status, message);
    else
      HtmlPage(res, status, pages::Problem(status == 503 ? "Database not reachable" : "Failed", message));
  });
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const std::string message = res.status == 404   ? "no such page"
                                : res.status == 413 ? "the request body is past the limit of " + rvreport::SizeText(kMaxRequestBytes)
                                                    : "the request was refused";
    if (IsApi(req))
      JsonError(res, res.status, message);
    else
      HtmlPage(res, res.status, pages::Problem("Not there", message));
    return httplib::Server::HandlerResponse::Handled;
  }));

  server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    Filter filter = FilterOf(req);
    const long long page = std::clamp(IdOf(req.get_param_value("page")).value_or(1), 1LL, kLastPage);
    filter.offset = (page - 1) * kListRows;
    filter.limit = kListRows + 1;  // one row more says whether there is a next page
    archive.With([&](Store& store) {
      std::vector<Result> results = store.List(filter);
      const bool more = static_cast<long long>(results.size()) > kListRows;
      if (more) results.pop_back();
      HtmlPage(res, 200, pages::List(results, filter, {page, kListRows, more}, store.Programs(), store.Count(filter)));
      return 0;
    });
  });
  server.Get(R"(/results/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const auto id = IdOf(req.matches[1]);
    archive.With([&](Store& store) {
      const std::optional<Result> result = id ? store.Get(*id) : std::nullopt;
      if (!result) return HtmlPage(res, 404, pages::Problem("Not there", "no result " + std::string(req.matches[1])));
      HtmlPage(res, 200, pages::ResultPage(*result, store.Raw(result->id).value_or("")));
    });
  });
  server.Get("/compare", [&](const httplib::Request& req, httplib::Response& res) {
    const auto a = IdOf(req.get_param_value("a")), b = IdOf(req.get_param_value("b"));
    if (!a || !b) return HtmlPage(res, 400, pages::Problem("Comparison", "give two result numbers, a and b"));
    archive.With([&](Store& store) {
      const auto first = store.Get(*a), second = store.Get(*b);
      if (!first || !second)
        return HtmlPage(res, 404, pages::Problem("Not there", "no result " + std::to_string(first ? *b : *a)));
      HtmlPage(res, 200, pages::ComparePage(*first, *second, Compare(store, *first, *second)));
    });
  });
  server.Get("/distribution", [&](const httplib::Request& req, httplib::Response& res) {
    DistributionQuery query;
    query.program = req.get_param_value("program");
    query.machine = req.get_param_value("machine");
    query.from = SecondsOf(req.get_param_value("from"));
    query.to = SecondsOf(req.get_param_value("to"));
    query.page = std::clamp(IdOf(req.get_param_value("page")).value_or(1), 1LL, kLastPage);
    archive.With([&](Store& store) {
      const std::vector<std::string> programs = store.Programs();
      if (query.program.empty() && !programs.empty()) query.program = programs.front();
      HtmlPage(res, 200, pages::Distribution(query, programs, MediansOf(store, query)));
    });
  });
  server.Get("/api/results", [&](const httplib::Request& req, httplib::Response& res) {
    Filter filter = FilterOf(req);
    const std::string limit = req.get_param_value("limit"), offset = req.get_param_value("offset");
    filter.limit = limit.empty() ? kApiRows : IdOf(limit).value_or(-1);
    filter.offset = offset.empty() ? 0 : IdOf(offset).value_or(-1);
    if (filter.limit < 1 || filter.limit > kMostApiRows)
      return JsonError(res, 400, "limit is a number of rows from 1 to " + std::to_string(kMostApiRows) + " (" +
                                     std::to_string(kApiRows) + " when not given); follow \"next\" for more");
    if (filter.offset < 0 || filter.offset > kLastPage * kListRows)
      return JsonError(res, 400, "offset is a number of rows to skip, from 0");
    const long long rows = filter.limit;
    ++filter.limit;  // one row more says whether there is a next page
    archive.With([&](Store& store) {
      std::vector<Result> found = store.List(filter);
      const bool more = static_cast<long long>(found.size()) > rows;
      if (more) found.pop_back();
      nlohmann::json results = nlohmann::json::array();
      for (const Result& r : found) results.push_back(ResultJson(r));
      nlohmann::json next;
      if (more)
        next = "/api/results?" + ApiQuery(req) + "limit=" + std::to_string(rows) +
               "&offset=" + std::to_string(filter.offset + rows);
      Json(res, 200, {{"results", results}, {"next", next}});
    });
  });
  server.Get(R"(/api/results/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const auto id = IdOf(req.matches[1]);
    archive.With([&](Store& store) {
      const std::optional<Result> result = id ? store.Get(*id) : std::nullopt;
      if (!result) return JsonError(res, 404, "no result " + std::string(req.matches[1]));
      Json(res, 200, ResultJsonWithRounds(store, *result));
    });
  });
  server.Post("/api/results", [&](const httplib::Request& req, httplib::Response& res) { Post(archive, req, res); });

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
