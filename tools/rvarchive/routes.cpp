#include "routes.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "archive.h"
#include "escape.h"
#include "pages.h"
#include "store_common.h"
#include "views.h"

namespace rvarchive {
namespace {

constexpr long long kListRows = 1000;           // the most rows a list page shows
constexpr long long kLastPage = 1'000'000'000;  // so that the rows skipped stay a long long's

void Json(http::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.contentType = "application/json";
  res.body = body.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void JsonError(http::Response& res, int status, const std::string& message) {
  Json(res, status, {{"status", status}, {"error", rvreport::ValidUtf8(message)}});
}

void HtmlPage(http::Response& res, int status, const std::string& page) {
  res.status = status;
  res.contentType = "text/html; charset=utf-8";
  res.body = page;
}

bool IsApi(const http::Request& req) {
  return req.path.rfind("/api/", 0) == 0;
}

std::optional<long long> IdOf(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(text);
}

Filter FilterOf(const http::Request& req) {
  Filter filter;
  filter.program = req.Query("program");
  filter.machine = req.Query("machine");
  filter.processor = req.Query("processor");
  const std::string sort = req.Query("sort");
  if (sort == "program") filter.sort = Filter::Sort::Program;
  if (sort == "machine") filter.sort = Filter::Sort::Machine;
  if (sort == "median") filter.sort = Filter::Sort::Median;
  filter.descending = req.Query("order") == "desc";
  return filter;
}

// The first part named `name`'s content, or an empty text.
std::string FieldOf(const std::vector<http::Part>& parts, const std::string& name) {
  for (const http::Part& part : parts)
    if (part.name == name) return part.content;
  return "";
}

void Post(Database& database, const http::Request& req, http::Response& res) {
  const std::optional<std::string> token = http::BearerToken(req);
  if (!token)
    return JsonError(res, 401, "an upload needs a token: Authorization: Bearer TOKEN (rvarchive token add NAME makes one)");
  const std::string hash = Sha256(*token);
  const std::optional<std::vector<http::Part>> parts = http::FormParts(req);
  if (!parts)
    return JsonError(res, 400, "the body is multipart/form-data: fields machine, program, notes and one file \"report\" a report");
  Fields fields;
  fields.machine = FieldOf(*parts, "machine");
  fields.program = FieldOf(*parts, "program");
  fields.notes = FieldOf(*parts, "notes");
  fields.partial = FieldOf(*parts, "partial") == "1";
  if (const std::string processor = FieldOf(*parts, "processor"); !processor.empty()) {
    std::string problem;
    const std::optional<Processor> read = ProcessorFromText(processor, problem);
    if (!read) return JsonError(res, 422, problem);
    fields.machineFields.processor = *read;
  }
  fields.machineFields.system = FieldOf(*parts, "system");
  fields.machineFields.toolchain = FieldOf(*parts, "toolchain");
  std::vector<const http::Part*> reports;
  for (const http::Part& part : *parts)
    if (part.name == "report") reports.push_back(&part);
  if (reports.empty()) return JsonError(res, 400, "no report: send each as a file field named \"report\"");
  if (reports.size() > kMaxReportsARequest)
    return JsonError(res, 413, std::to_string(reports.size()) + " reports in one request; the limit is " +
                                   std::to_string(kMaxReportsARequest) + " reports a request");
  const std::optional<Token> uploader = database.With([&](Store& store) { return store.TokenOf(hash); });
  if (const std::string refused = TokenRefusal(uploader, Scope::Upload); !refused.empty())
    return JsonError(res, 403, refused);
  if (const auto refused = CheckFields(fields)) return JsonError(res, refused->tooLarge ? 413 : 422, refused->message);
  std::vector<NewResult> results;
  for (const http::Part* report : reports) {
    const std::string name = report->filename.empty() ? "(upload)" : report->filename;
    Refusal refusal;
    std::optional<NewResult> result = ReadForArchive(report->content, name, fields, refusal);
    if (!result) return JsonError(res, refusal.tooLarge ? 413 : 422, refusal.message);
    result->uploadedBy = uploader->name;
    results.push_back(std::move(*result));
  }
  const std::vector<Added> added = database.With([&](Store& store) { return store.Add(results); });
  nlohmann::json body = nlohmann::json::array();
  bool anyNew = false;
  for (std::size_t i = 0; i < added.size(); ++i) {
    nlohmann::json one = {{"id", added[i].id}, {"name", results[i].name}, {"new", added[i].isNew},
                          {"url", "/results/" + std::to_string(added[i].id)}};
    if (added[i].fieldsNotTaken) one["fields_not_taken"] = kFieldsNotTaken;
    body.push_back(one);
    anyNew = anyNew || added[i].isNew;
  }
  Json(res, anyNew ? 201 : 200, {{"results", body}});
}

// The admin token's name, or none with the refusal answered.
std::optional<std::string> Admin(Database& database, const http::Request& req, http::Response& res) {
  const std::optional<std::string> token = http::BearerToken(req);
  if (!token) {
    JsonError(res, 401, "this needs an admin token: Authorization: Bearer TOKEN (rvarchive token add NAME --scope admin)");
    return std::nullopt;
  }
  const std::optional<Token> found = database.With([&](Store& store) { return store.TokenOf(Sha256(*token)); });
  if (const std::string refused = TokenRefusal(found, Scope::Admin); !refused.empty()) {
    JsonError(res, 403, refused);
    return std::nullopt;
  }
  return found->name;
}

// Hide, unhide or delete result captures[0], as the admin token's owner.
void Moderate(Database& database, Moderation what, const http::Request& req, http::Response& res) {
  const std::optional<std::string> admin = Admin(database, req, res);
  if (!admin) return;
  const std::optional<long long> id = IdOf(req.captures[0]);
  database.With([&](Store& store) {
    if (id && store.Moderate(what, *id, *admin))
      return Json(res, 200, {{"id", *id}, {"done", ActionName(what)}});
    const std::optional<Result> result = id ? store.Get(*id, true) : std::nullopt;
    if (!result) return JsonError(res, 404, "no result " + req.captures[0]);
    JsonError(res, 409, "result " + req.captures[0] + " is " + (result->hidden ? "hidden" : "shown") + " already");
  });
}

}  // namespace

std::shared_ptr<Store> Database::Opened() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!store_) store_ = OpenStore(location_);
  return store_;
}

void Database::Forget(const std::shared_ptr<Store>& store) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (store_ == store) store_.reset();
}

void Refuse(const http::Request& request, http::Response& response, int status, const std::string& message) {
  if (IsApi(request))
    JsonError(response, status, message);
  else
    HtmlPage(response, status,
             pages::Problem(status == 503 ? "Database not reachable" : status >= 500 ? "Failed" : "Not there", message));
}

void Answer(const http::Router& router, http::Request& request, http::Response& response) {
  try {
    switch (router.Dispatch(request, response)) {
      case http::Router::Found::Yes: return;
      case http::Router::Found::NoPath: return Refuse(request, response, 404, "no such page");
      case http::Router::Found::NoMethod: return Refuse(request, response, 405, "the request was refused");
    }
  } catch (const StoreError& error) {
    response = {};
    response.problem = error.what();
    // An uploader is told why its reports were not stored; a reader, that the archive failed.
    if (!error.unavailable)
      return Refuse(request, response, 500, request.method == "POST" ? error.what() : "the archive failed to answer");
    response.SetHeader("Retry-After", "5");
    Refuse(request, response, 503, "the database is not reachable");
  } catch (const std::exception& error) {
    response = {};
    response.problem = error.what();
    Refuse(request, response, 500, error.what());
  }
}

http::Router ArchiveRoutes(Database& database) {
  http::Router router;
  router.Get("/", [&](const http::Request& req, http::Response& res) {
    Filter filter = FilterOf(req);
    const long long page = std::clamp(IdOf(req.Query("page")).value_or(1), 1LL, kLastPage);
    filter.offset = (page - 1) * kListRows;
    filter.limit = kListRows + 1;  // one row more says whether there is a next page
    database.With([&](Store& store) {
      std::vector<Result> results = store.List(filter);
      const bool more = static_cast<long long>(results.size()) > kListRows;
      if (more) results.pop_back();
      HtmlPage(res, 200, pages::List(results, filter, {page, kListRows, more}, store.Programs(), store.Count(filter)));
    });
  });
  router.Get(R"(/results/(\d+))", [&](const http::Request& req, http::Response& res) {
    const auto id = IdOf(req.captures[0]);
    database.With([&](Store& store) {
      const std::optional<Result> result = id ? store.Get(*id) : std::nullopt;
      if (!result) return HtmlPage(res, 404, pages::Problem("Not there", "no result " + req.captures[0]));
      HtmlPage(res, 200, pages::ResultPage(*result, store.Raw(result->id).value_or("")));
    });
  });
  router.Get("/compare", [&](const http::Request& req, http::Response& res) {
    const auto a = IdOf(req.Query("a")), b = IdOf(req.Query("b"));
    if (!a || !b) return HtmlPage(res, 400, pages::Problem("Comparison", "give two result numbers, a and b"));
    database.With([&](Store& store) {
      const auto first = store.Get(*a), second = store.Get(*b);
      if (!first || !second)
        return HtmlPage(res, 404, pages::Problem("Not there", "no result " + std::to_string(first ? *b : *a)));
      HtmlPage(res, 200, pages::ComparePage(*first, *second, Compare(store, *first, *second)));
    });
  });
  router.Get("/distribution", [&](const http::Request& req, http::Response& res) {
    Filter filter;
    filter.program = req.Query("program");
    database.With([&](Store& store) {
      const std::vector<std::string> programs = store.Programs();
      if (filter.program.empty() && !programs.empty()) filter.program = programs.front();
      HtmlPage(res, 200, pages::Distribution(filter.program, programs, store.List(filter)));
    });
  });
  router.Get("/api/results", [&](const http::Request& req, http::Response& res) {
    Filter filter = FilterOf(req);
    if (const auto limit = IdOf(req.Query("limit"))) filter.limit = *limit;
    if (const auto offset = IdOf(req.Query("offset"))) filter.offset = *offset;
    database.With([&](Store& store) {
      nlohmann::json results = nlohmann::json::array();
      for (const Result& r : store.List(filter)) results.push_back(ResultJson(r));
      Json(res, 200, {{"results", results}});
    });
  });
  router.Get(R"(/api/results/(\d+))", [&](const http::Request& req, http::Response& res) {
    const auto id = IdOf(req.captures[0]);
    database.With([&](Store& store) {
      const std::optional<Result> result = id ? store.Get(*id) : std::nullopt;
      if (!result) return JsonError(res, 404, "no result " + req.captures[0]);
      Json(res, 200, ResultJsonWithRounds(store, *result));
    });
  });
  router.Post("/api/results", [&](const http::Request& req, http::Response& res) { Post(database, req, res); });
  // Moderation, with an admin token; each kept in the audit under the token's name.
  router.Post(R"(/api/results/(\d+)/hide)", [&](const http::Request& req, http::Response& res) {
    Moderate(database, Moderation::Hide, req, res);
  });
  router.Post(R"(/api/results/(\d+)/unhide)", [&](const http::Request& req, http::Response& res) {
    Moderate(database, Moderation::Unhide, req, res);
  });
  router.Add("DELETE", R"(/api/results/(\d+))", [&](const http::Request& req, http::Response& res) {
    Moderate(database, Moderation::Delete, req, res);
  });
  router.Get("/api/audit", [&](const http::Request& req, http::Response& res) {
    if (!Admin(database, req, res)) return;
    database.With([&](Store& store) {
      nlohmann::json entries = nlohmann::json::array();
      for (const AuditEntry& e : store.Audit())
        entries.push_back({{"id", e.id}, {"at", e.at}, {"who", e.who}, {"action", e.action},
                           {"result", e.resultId == 0 ? nlohmann::json() : nlohmann::json(e.resultId)}, {"detail", e.detail}});
      Json(res, 200, {{"audit", entries}});
    });
  });
  // Whether the database answers: for a load balancer or a monitor, no store text in it.
  router.Get("/healthz", [&](const http::Request&, http::Response& res) {
    try {
      database.With([&](Store& store) { return store.Count(Filter{}); });
      Json(res, 200, {{"status", 200}, {"database", "reachable"}});
    } catch (const StoreError& error) {
      res.problem = error.what();
      Json(res, 503, {{"status", 503}, {"database", "not reachable"}});
    }
  });
  return router;
}

}  // namespace rvarchive
