/*
 * Turns HTTP requests into answers drawn from the archive's database. ArchiveRoutes registers the
 * handlers on a router; Answer dispatches one request to it and turns what a handler throws into
 * an error answer, JSON or HTML by the request's path. A handler reads its query, borrows the
 * store through database.With and fills the response through Json or HtmlPage. Routes added with
 * readPage pass through a shared page cache; single results, the export, the audit and the health
 * check are made anew each time. The API's upload and the form's meet in Upload, and hide, unhide
 * and delete meet in Moderate; both judge the token before anything is written.
 */
#include "routes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "archive.h"
#include "page_cache.h"
#include "rvreport/escape.h"
#include "pages.h"
#include "store_common.h"
#include "tokens.h"
#include "upload_fields.h"
#include "export.h"
#include "processor_views.h"
#include "views.h"

namespace rvarchive {
namespace {

constexpr long long kListRows = 100;            // the rows a list page shows
constexpr long long kLastPage = 1'000'000'000;  // so that the rows skipped stay a long long's
constexpr long long kApiRows = 100;             // an API page's rows when the request names no limit
constexpr long long kMostApiRows = 1000;        // the most it may name

// error_handler_t::replace writes U+FFFD for bytes that are not UTF-8; the library's default
// handler would throw instead, and one odd byte in a stored text would cost the whole answer.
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

// Only the start of the path counts, and the slash after "api" is part of it: "/api/results" is
// answered in JSON, "/api" alone as a page.
bool IsApi(const http::Request& req) {
  return req.path.rfind("/api/", 0) == 0;
}

// Digits alone pass, so a sign, a space or an empty text gives none. The limit of 18 digits keeps
// std::stoll from throwing: 999,999,999,999,999,999 still fits a long long, while some numbers of
// 19 digits do not. Page numbers, limits and offsets are read with it too, not ids alone.
std::optional<long long> IdOf(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(text);
}

// A sort that is not one of the three names leaves the Filter's own default, and an order other
// than "desc" counts as ascending; neither is an error. Limit, offset and cursor are left for the
// caller to set.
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

// Seconds from a query: a plain decimal number, or none.
std::optional<double> SecondsOf(const std::string& text) {
  // The character check keeps out signs, exponents, "inf" and hex, which strtod would take. What
  // it lets through wrongly shaped is caught by `end`: "1.2.3" stops before ".3", and "." converts
  // nothing, so `end` is not at the terminator and the answer is none.
  if (text.empty() || text.size() > 24 || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  return *end == '\0' ? std::optional<double>(seconds) : std::nullopt;
}

// The filter and order of an API request, for its next page's link: "program=P&machine=M&sort=S&".
std::string ApiQuery(const http::Request& req) {
  // Only parameters the request carried are copied, each escaped anew. limit and after are left
  // out because the caller appends its own, and offset because the cursor takes its place: carried
  // along, it would skip rows again on the next page.
  std::string query;
  for (const char* name : {"program", "machine", "processor", "sort", "order"})
    if (req.HasQuery(name)) query += std::string(name) + "=" + pages::Query(req.Query(name)) + "&";
  return query;
}

// The first part named `name`'s content, or an empty text.
std::string FieldOf(const std::vector<http::Part>& parts, const std::string& name) {
  // A field sent empty and a field not sent come out alike, so callers test for an empty text and
  // cannot tell the two apart.
  for (const http::Part& part : parts)
    if (part.name == name) return part.content;
  return "";
}

// What an upload came to, whether through the API or the form: its status and either the results
// stored or why none was.
struct Uploading {
  int status = 201;
  // Empty means stored: Post and FormPost both branch on this text and not on the status, so a
  // refusal has to give one.
  std::string problem;
  // added[i] is the store's answer for results[i]; both callers pair the two by index, so they
  // must keep the same order and length.
  std::vector<Added> added;
  std::vector<NewResult> results;
};

// The one path of an upload: its fields read from the upload's list, the token checked, every
// report read before any is stored, all stored in one transaction or none.
Uploading Upload(Database& database, const std::string& releaseSums, const std::optional<std::string>& token,
                 const std::optional<std::vector<http::Part>>& parts) {
  const auto refused = [](int status, std::string problem) { return Uploading{status, std::move(problem), {}, {}}; };
  // The missing token is looked at before the body. For the form, whose token is itself a field, a
  // body that does not read therefore ends here with 401 and not at the 400 below.
  if (!token) return refused(401, "an upload needs a token: Authorization: Bearer TOKEN (rvarchive token add NAME makes one)");
  if (!parts)
    return refused(400, std::string("the body is multipart/form-data: fields machine, program, notes and one file \"") +
                            kReportField + "\" a report");
  std::string problem;
  // The fields and the number of reports are settled before the token is looked up, so an upload
  // that is wrong in both ways is answered 422, 400 or 413 rather than 403.
  const std::optional<Fields> fields = FieldsOfUpload([&](const char* name) { return FieldOf(*parts, name); }, releaseSums, problem);
  if (!fields) return refused(422, problem);
  // Pointers into the caller's parts, so that no report's content is copied; they hold because the
  // parts live until this call returns.
  std::vector<const http::Part*> reports;
  for (const http::Part& part : *parts)
    if (part.name == kReportField) reports.push_back(&part);
  if (reports.empty()) return refused(400, std::string("no report: send each as a file field named \"") + kReportField + "\"");
  if (reports.size() > kMaxReportsARequest)
    return refused(413, std::to_string(reports.size()) + " reports in one request; the limit is " +
                            std::to_string(kMaxReportsARequest) + " reports a request");
  const std::string hash = Sha256(*token);
  const std::optional<Token> uploader = database.With([&](Store& store) { return store.TokenOf(hash); });
  // The optional goes in as it is, so a token the store does not know is to be refused here as
  // well. The use of uploader-> below rests on that: TokenRefusal must give a text when there is
  // no token.
  if (const std::string refusal = TokenRefusal(uploader, Scope::Upload); !refusal.empty()) return refused(403, refusal);
  if (const auto refusal = CheckFields(*fields)) return refused(refusal->tooLarge ? 413 : 422, refusal->message);
  Uploading done;
  // The first report that does not read ends the upload. Nothing has been written by then, since
  // store.Add comes after the loop: with a bad second report of three, the first is read and
  // dropped and the third is not looked at.
  for (const http::Part* report : reports) {
    const std::string name = report->filename.empty() ? "(upload)" : report->filename;
    Refusal refusal;
    std::optional<NewResult> result = ReadForArchive(report->content, name, *fields, refusal);
    if (!result) return refused(refusal.tooLarge ? 413 : 422, refusal.message);
    // The name is the stored token's, set after the report and fields are read, so it does not
    // come from anything the request says about itself.
    result->uploadedBy = uploader->name;
    done.results.push_back(std::move(*result));
  }
  done.added = database.With([&](Store& store) { return store.Add(done.results); });
  // One new result is enough for 201: two reports of which one was there already give 201, and the
  // same two sent again give 200.
  const bool anyNew = std::any_of(done.added.begin(), done.added.end(), [](const Added& a) { return a.isNew; });
  done.status = anyNew ? 201 : 200;
  return done;
}

// The API's upload: the token in the Authorization header, the answer JSON.
void Post(Database& database, const std::string& releaseSums, const http::Request& req, http::Response& res) {
  const Uploading done = Upload(database, releaseSums, http::BearerToken(req), http::FormParts(req));
  if (!done.problem.empty()) return JsonError(res, done.status, done.problem);
  nlohmann::json body = nlohmann::json::array();
  for (std::size_t i = 0; i < done.added.size(); ++i) {
    nlohmann::json one = {{"id", done.added[i].id}, {"name", done.results[i].name}, {"new", done.added[i].isNew},
                          {"url", "/results/" + std::to_string(done.added[i].id)}};
    if (done.added[i].fieldsNotTaken) one["fields_not_taken"] = kFieldsNotTaken;
    body.push_back(one);
  }
  Json(res, done.status, {{"results", body}});
}

// The form's upload: the token a field of the form, the answer a page, the fields shown again to
// be put right when it is refused.
void FormPost(Database& database, const std::string& releaseSums, const http::Request& req, http::Response& res) {
  const std::optional<std::vector<http::Part>> parts = http::FormParts(req);
  std::optional<std::string> token;
  // An empty token field counts as no token, so it is answered 401 with the form's own text and
  // not 403 as an unknown token.
  if (parts && !FieldOf(*parts, kTokenField).empty()) token = FieldOf(*parts, kTokenField);
  const Uploading done = Upload(database, releaseSums, token, parts);
  if (done.problem.empty()) {
    std::vector<pages::Uploaded> results;
    for (std::size_t i = 0; i < done.added.size(); ++i)
      results.push_back({done.added[i].id, done.results[i].name, done.added[i].isNew});
    return HtmlPage(res, done.status, pages::UploadDone(results));
  }
  pages::UploadFields kept;
  // When the body did not read there is nothing to keep and the form comes back blank. Otherwise
  // each text returns as it was sent, and the partial box is ticked only for the value "1".
  if (parts) {
    for (const UploadText& field : kUploadTexts) kept.texts[field.name] = FieldOf(*parts, field.name);
    kept.partial = FieldOf(*parts, kPartialField) == "1";
  }
  // Upload's own text for 401 speaks of the Authorization header, which someone filling in a form
  // cannot set, so it is replaced here; the other refusals are shown as they are.
  const std::string problem =
      done.status == 401 ? "an upload needs a token (rvarchive token add NAME on the server makes one)" : done.problem;
  HtmlPage(res, done.status, pages::UploadForm(kept, problem));
}

// The admin token's name, or none with the refusal answered.
std::optional<std::string> Admin(Database& database, const http::Request& req, http::Response& res) {
  const std::optional<std::string> token = http::BearerToken(req);
  // No token is 401, a token that may not do this is 403. In both cases the answer is already in
  // `res` when none is returned, so a caller must just return; anything it wrote would replace the
  // refusal.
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
  // The token is judged before the id, so a request without one gets 401 whether or not the result
  // exists.
  const std::optional<std::string> admin = Admin(database, req, res);
  if (!admin) return;
  // The route's pattern takes digits of any length, so the id can still be none: a number of 25
  // digits matches, IdOf refuses it, and the answer is 404 like that of an unknown result.
  const std::optional<long long> id = IdOf(req.captures[0]);
  database.With([&](Store& store) {
    if (id && store.Moderate(what, *id, *admin))
      return Json(res, 200, {{"id", *id}, {"done", ActionName(what)}});
    // store.Moderate's false does not say why, so the result is looked up to tell absent (404)
    // from already in that state (409). The `true` asks for hidden results too, or a second hide
    // would find nothing: hiding result 7 twice gives 200, then 409 with "result 7 is hidden
    // already".
    const std::optional<Result> result = id ? store.Get(*id, true) : std::nullopt;
    if (!result) return JsonError(res, 404, "no result " + req.captures[0]);
    JsonError(res, 409, "result " + req.captures[0] + " is " + (result->hidden ? "hidden" : "shown") + " already");
  });
}

// A read page's route through `cache`: the answer made at the archive's generation, by the
// request's target (its path and query as sent), so that a page is made once a generation and an
// add, hide, unhide or delete by any process is seen on the next read.
http::Handler Cached(Database& database, const std::shared_ptr<PageCache>& cache, http::Handler make) {
  // The handler shares ownership of the cache, which thus lives as long as a route using it, but
  // holds the database by reference only.
  return [&database, cache, make = std::move(make)](const http::Request& req, http::Response& res) {
    // Read before the page is made, and the order matters. If the archive changes in between, a
    // newer page is kept under the older generation and is simply made again on the next read;
    // read afterwards, an old page could be kept under the new generation and go on being served.
    const long long generation = database.With([](Store& store) { return store.Generation(); });
    // The whole response is replaced by a copy of the kept one, so anything set on `res` earlier
    // would be lost; `make` writes to `made`, not to `res`.
    res = *cache->Answer(req.target, generation, [&](http::Response& made) { make(req, made); });
  };
}

}  // namespace


// An error page's title, by its status.
const char* ProblemTitle(int status) {
  switch (status) {
    case 400: return "Bad request";
    case 401: return "Token needed";
    case 403: return "Not allowed";
    case 404: return "Not there";
    case 405: return "Method not allowed";
    case 408: return "Request too slow";
    case 411: return "Length needed";
    case 413: return "Too large";
    case 422: return "Not taken";
    case 431: return "Header too large";
    case 503: return "Database not reachable";
    // A status without a title of its own falls back on its class: 500 gives "Failed", 409 gives
    // "Refused".
    default: return status >= 500 ? "Failed" : "Refused";
  }
}

void Refuse(const http::Request& request, http::Response& response, int status, const std::string& message) {
  if (IsApi(request))
    JsonError(response, status, message);
  else
    HtmlPage(response, status, pages::Problem(ProblemTitle(status), message));
}

void Answer(const http::Router& router, http::Request& request, http::Response& response) {
  try {
    switch (router.Dispatch(request, response)) {
      case http::Router::Found::Yes: return;
      case http::Router::Found::NoPath: return Refuse(request, response, 404, "no such page");
      case http::Router::Found::NoMethod: return Refuse(request, response, 405, "the request was refused");
    }
  } catch (const StoreError& error) {
    // The handler may have filled part of the response before it failed, a content type or a body,
    // so all of it is dropped. `problem` is set after the reset, which would otherwise clear it.
    response = {};
    response.problem = error.what();
    // An uploader is told why its reports were not stored; a reader, that the archive failed.
    if (!error.unavailable)
      return Refuse(request, response, 500, request.method == "POST" ? error.what() : "the archive failed to answer");
    // Set after the reset and before Refuse, which writes only status, content type and body and
    // so leaves the header in place.
    response.SetHeader("Retry-After", "5");
    // Away, or unable to store for now (its disk full): either passes, and the log says which.
    Refuse(request, response, 503,
           request.method == "POST" ? "the database cannot store this now (away, or its disk full); try again later"
                                    : "the database is not reachable");
  } catch (const std::exception& error) {
    response = {};
    response.problem = error.what();
    Refuse(request, response, 500, error.what());
  }
}

// The handlers run after this function has returned, so they may refer only to what outlives it.
// Capturing with [&] is sound as long as `database` is all they use; a handler that needs
// releaseSums or a local must copy it, as the two upload routes do.
http::Router ArchiveRoutes(Database& database, const std::string& releaseSums) {
  http::Router router;
  // The list, processor, matrix and comparison pages and their API twins: kept by the cache and
  // made on the heavy pages' threads.
  const auto cache = std::make_shared<PageCache>();
  const auto readPage = [&](const std::string& path, http::Handler make) {
    router.Get(path, Cached(database, cache, std::move(make)), http::Work::Heavy);
  };
  readPage("/", [&](const http::Request& req, http::Response& res) {
    Filter filter = FilterOf(req);
    // "before" wins when a request carries both cursors. The cursor is read with the sort in
    // force, and one that does not read is refused rather than taken for the first page.
    const bool backwards = req.HasQuery("before");
    if (req.HasQuery("after") || backwards) {
      filter.cursor = CursorOf(req.Query(backwards ? "before" : "after"), filter.sort, backwards);
      if (!filter.cursor) return HtmlPage(res, 400, pages::Problem("Bad request", "that page's link does not read"));
    }
    filter.limit = kListRows + 1;  // one row more says whether there is a page beyond
    database.With([&](Store& store) {
      std::vector<Result> results = store.List(filter);
      const bool beyond = static_cast<long long>(results.size()) > kListRows;
      // The surplus row is the one farthest from the cursor: the last going forwards, the first
      // going backwards, as a backward page also comes in display order. Of 101 rows, 100 stay.
      // The cast to void gives both arms of the conditional one type, since erase returns an
      // iterator and pop_back nothing.
      if (beyond) backwards ? (void)results.erase(results.begin()) : results.pop_back();
      pages::Paging paging{kListRows, "", ""};
      if (!results.empty()) {
        // Going forwards, a cursor means there is a page before, and the surplus row means there
        // is one after. Going backwards it is the reverse: the reader came from the next page, and
        // the surplus row tells of a previous one. The first page of a long list thus has only a
        // next link, and an empty page has neither.
        if (backwards ? beyond : filter.cursor.has_value()) paging.previous = CursorText(results.front(), filter.sort);
        if (backwards || beyond) paging.next = CursorText(results.back(), filter.sort);
      }
      HtmlPage(res, 200, pages::List(results, filter, paging, store.Programs(), store.Processors(), store.Count(filter)));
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
  readPage("/compare", [&](const http::Request& req, http::Response& res) {
    const auto a = IdOf(req.Query("a")), b = IdOf(req.Query("b"));
    if (!a || !b) return HtmlPage(res, 400, pages::Problem("Comparison", "give two result numbers, a and b"));
    database.With([&](Store& store) {
      const auto first = store.Get(*a), second = store.Get(*b);
      // When both results are missing the message names a; b is named only when a was found. The
      // processors' comparison below chooses in the same way.
      if (!first || !second)
        return HtmlPage(res, 404, pages::Problem("Not there", "no result " + std::to_string(first ? *b : *a)));
      HtmlPage(res, 200, pages::ComparePage(*first, *second, Compare(store, *first, *second)));
    });
  });
  readPage("/distribution", [&](const http::Request& req, http::Response& res) {
    DistributionQuery query;
    query.program = req.Query("program");
    query.machine = req.Query("machine");
    query.from = SecondsOf(req.Query("from"));
    query.to = SecondsOf(req.Query("to"));
    // A page that is missing, 0 or not a number becomes 1, and a larger one stops at kLastPage; a
    // number of more than 18 digits does not read and so gives page 1, not the last.
    query.page = std::clamp(IdOf(req.Query("page")).value_or(1), 1LL, kLastPage);
    database.With([&](Store& store) {
      const std::vector<std::string> programs = store.Programs();
      // Without a program asked for, the first of the list is shown; with no programs at all the
      // query goes on with an empty one.
      if (query.program.empty() && !programs.empty()) query.program = programs.front();
      HtmlPage(res, 200, pages::Distribution(query, programs, MediansOf(store, query)));
    });
  });
  readPage("/api/results", [&](const http::Request& req, http::Response& res) {
    Filter filter = FilterOf(req);
    const std::string limit = req.Query("limit"), offset = req.Query("offset");
    // -1 stands for a text that is not a number, so that the range checks below refuse it along
    // with the rest: limit=abc and limit=0 both get the 400. Only a missing or empty value takes
    // the default.
    filter.limit = limit.empty() ? kApiRows : IdOf(limit).value_or(-1);
    filter.offset = offset.empty() ? 0 : IdOf(offset).value_or(-1);
    if (filter.limit < 1 || filter.limit > kMostApiRows)
      return JsonError(res, 400, "limit is a number of rows from 1 to " + std::to_string(kMostApiRows) + " (" +
                                     std::to_string(kApiRows) + " when not given); follow \"next\" for more");
    if (filter.offset < 0 || filter.offset > kLastPage * kListRows)
      return JsonError(res, 400, "offset is a number of rows to skip, from 0");
    if (req.HasQuery("after")) {
      filter.cursor = CursorOf(req.Query("after"), filter.sort, false);
      if (!filter.cursor) return JsonError(res, 400, "after is a row's cursor as a \"next\" link gives it");
    }
    // Kept apart because filter.limit grows by one for the look ahead. The next link must name
    // this number, or the limit would creep up a row a page: 100, 101, 102.
    const long long rows = filter.limit;
    ++filter.limit;  // one row more says whether there is a next page
    database.With([&](Store& store) {
      std::vector<Result> found = store.List(filter);
      const bool more = static_cast<long long>(found.size()) > rows;
      // Dropped before the cursor is made from found.back(), which has to be the last row shown.
      // Taken from the surplus row, the cursor would make the next page start after it, and that
      // row would be on neither page.
      if (more) found.pop_back();
      nlohmann::json results = nlohmann::json::array();
      for (const Result& r : found) results.push_back(ResultJson(r));
      // Stays null when there is no further page, so a client follows "next" until it is null.
      nlohmann::json next;
      // The next page: the rows after this one's last, whatever is added, hidden or deleted between.
      if (more)
        next = "/api/results?" + ApiQuery(req) + "limit=" + std::to_string(rows) +
               "&after=" + pages::Query(CursorText(found.back(), filter.sort));
      Json(res, 200, {{"results", results}, {"next", next}});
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
  readPage("/processor", [&](const http::Request& req, http::Response& res) {
    database.With([&](Store& store) {
      const std::vector<ProcessorCount> processors = store.Processors();
      // cpu decides when both are given; the name is looked at only without it.
      if (!req.HasQuery("cpu") && req.HasQuery("name")) {
        // A brand text alone, as links made before processors had their identity: the one
        // processor of that name, or the choice of them.
        const std::string name = Identified({"", {}, {}, {}, "", req.Query("name")}).name;
        // `name` is what Identified makes of the text sent, and it is compared whole, so a part of
        // a processor's name finds nothing.
        std::vector<ProcessorCount> named;
        for (const ProcessorCount& each : processors)
          if (each.processor.name == name) named.push_back(each);
        if (named.empty()) return HtmlPage(res, 404, pages::Problem("Not there", "no result names the processor \"" + name + "\""));
        if (named.size() > 1) return HtmlPage(res, 200, pages::ProcessorChoice(named));
        return HtmlPage(res, 200, pages::ProcessorPage(named.front(), ProcessorResults(store, named.front().key), processors));
      }
      const std::optional<ProcessorCount> found = ProcessorNamed(processors, req.Query("cpu"));
      if (!found)
        return HtmlPage(res, 404, pages::Problem("Not there", "no result names the processor \"" + req.Query("cpu") + "\""));
      HtmlPage(res, 200, pages::ProcessorPage(*found, ProcessorResults(store, found->key), processors));
    });
  });
  readPage("/matrix", [&](const http::Request& req, http::Response& res) {
    constexpr long long kColumns = 12;  // processors a page
    const long long asked = std::clamp(IdOf(req.Query("page")).value_or(1), 1LL, kLastPage);
    database.With([&](Store& store) {
      const std::vector<ProcessorCount> processors = store.Processors();
      std::optional<ProcessorCount> baseline;
      if (const std::string key = req.Query("baseline"); !key.empty()) {
        baseline = ProcessorNamed(processors, key);
        if (!baseline) return HtmlPage(res, 404, pages::Problem("Not there", "no result names the processor \"" + key + "\""));
      }
      // Read once and shared by all the columns; without a baseline it stays empty and is not
      // used.
      const std::map<Variant, Newest> against = baseline ? NewestByVariant(store, baseline->key) : std::map<Variant, Newest>();
      // Rounded up, and at least 1 so that an empty archive still has a page: 25 processors give
      // (25 + 11) / 12 = 3 pages, none give 1. This local does not get in the way of pages::
      // below, as a name before :: is looked up among namespaces and types only.
      const long long pages = std::max(1LL, (static_cast<long long>(processors.size()) + kColumns - 1) / kColumns);
      // A page beyond the end shows the last one, so the start index below stays within the
      // processors: page 9 of 3 becomes 3.
      const long long page = std::min(asked, pages);
      std::vector<pages::MatrixColumn> columns;
      // Page 3 of 25 processors starts at index 24 and ends after one column; a full page stops at
      // 12.
      for (std::size_t i = static_cast<std::size_t>((page - 1) * kColumns); i < processors.size() && columns.size() < kColumns; ++i)
        columns.push_back({processors[i], baseline ? AgainstProcessor(store, processors[i].key, against)
                                                   : ProcessorResults(store, processors[i].key)});
      HtmlPage(res, 200, pages::MatrixPage(columns, page, pages, processors, baseline));
    });
  });
  // Two processors side by side, as a page and as JSON.
  const auto comparedProcessors = [&](const http::Request& req, http::Response& res, bool api) {
    const std::string a = req.Query("a"), b = req.Query("b");
    // Keeps the checks below the same for both routes: each refusal takes the form of the page or
    // of the API by `api` alone.
    const auto refuse = [&](int status, const std::string& message) {
      if (api) return JsonError(res, status, message);
      HtmlPage(res, status, pages::Problem(status == 404 ? "Not there" : "Two processors compared", message));
    };
    if (a.empty() || b.empty()) return refuse(400, "give two processors' identities, a and b (rvarchive processors lists them)");
    database.With([&](Store& store) {
      const std::vector<ProcessorCount> processors = store.Processors();
      const std::optional<ProcessorCount> first = ProcessorNamed(processors, a), second = ProcessorNamed(processors, b);
      if (!first || !second) return refuse(404, "no result names the processor \"" + (first ? b : a) + "\"");
      const std::vector<ProcessorPair> pairs = CompareProcessors(store, first->key, second->key);
      if (!api) return HtmlPage(res, 200, pages::ProcessorsComparePage(*first, *second, pairs));
      Json(res, 200, ProcessorsComparedJson(*first, *second, pairs));
    });
  };
  // [=] copies comparedProcessors, a local of this function, into the handler; by reference the
  // handler would be left pointing at a closure that is gone once the router is returned.
  readPage("/processors/compare", [=](const http::Request& req, http::Response& res) { comparedProcessors(req, res, false); });
  readPage("/api/processors/compare", [=](const http::Request& req, http::Response& res) { comparedProcessors(req, res, true); });
  readPage("/api/processors", [&](const http::Request&, http::Response& res) {
    database.With([&](Store& store) {
      nlohmann::json all = nlohmann::json::array();
      for (const ProcessorCount& each : store.Processors()) all.push_back(ProcessorJson(each));
      Json(res, 200, {{"processors", all}});
    });
  });
  // Every result, sent as it is read from the store a chunk at a time.
  router.Get("/api/export", [&](const http::Request& req, http::Response& res) {
    const std::string format = req.Query("format").empty() ? "json" : req.Query("format");
    if (format != "json" && format != "csv") return JsonError(res, 400, "format is json (the default) or csv");
    // Shared because the stream is called again for each chunk after this handler has returned,
    // and copies of it must go on with the same Export, not start one of their own.
    auto exported = std::make_shared<Export>(format == "csv" ? Export::Format::Csv : Export::Format::Json);
    res.contentType = format == "csv" ? "text/csv; charset=utf-8" : "application/json";
    // Each call borrows the store for one chunk and gives it back, so a long export does not hold
    // it from start to end. Nothing of the request or response is captured, only what lasts until
    // the sending is done.
    res.stream = [&database, exported] { return database.With([&](Store& store) { return exported->Next(store); }); };
  });
  router.Post("/api/results", [&database, releaseSums](const http::Request& req, http::Response& res) {
    Post(database, releaseSums, req, res);
  });
  router.Get("/upload", [](const http::Request&, http::Response& res) { HtmlPage(res, 200, pages::UploadForm({}, "")); });
  router.Post("/upload", [&database, releaseSums](const http::Request& req, http::Response& res) {
    FormPost(database, releaseSums, req, res);
  });
  // Moderation, with an admin token; each kept in the audit under the token's name.
  router.Post(R"(/api/results/(\d+)/hide)", [&](const http::Request& req, http::Response& res) {
    Moderate(database, Moderation::Hide, req, res);
  });
  router.Post(R"(/api/results/(\d+)/unhide)", [&](const http::Request& req, http::Response& res) {
    Moderate(database, Moderation::Unhide, req, res);
  });
  // The same path as the GET of one result; the method alone tells reading from deleting.
  router.Add("DELETE", R"(/api/results/(\d+))", [&](const http::Request& req, http::Response& res) {
    Moderate(database, Moderation::Delete, req, res);
  });
  router.Get("/api/audit", [&](const http::Request& req, http::Response& res) {
    if (!Admin(database, req, res)) return;
    database.With([&](Store& store) {
      nlohmann::json entries = nlohmann::json::array();
      // An entry whose result id is 0 is sent with a null result, so that 0 is not taken for the
      // number of one.
      for (const AuditEntry& e : store.Audit())
        entries.push_back({{"id", e.id}, {"at", e.at}, {"who", e.who}, {"action", e.action},
                           {"result", e.resultId == 0 ? nlohmann::json() : nlohmann::json(e.resultId)}, {"detail", e.detail}});
      Json(res, 200, {{"audit", entries}});
    });
  });
  // Whether the database answers: for a load balancer or a monitor, no store text in it.
  router.Get("/healthz", [&](const http::Request&, http::Response& res) {
    // Caught here and not left to Answer, which would reply with an HTML page, as the path is not
    // under /api/. The store's text goes to `problem` only; an exception of another kind still
    // reaches Answer.
    try {
      database.With([&](Store& store) { store.Ping(); });
      Json(res, 200, {{"status", 200}, {"database", "reachable"}});
    } catch (const StoreError& error) {
      res.problem = error.what();
      Json(res, 503, {{"status", 503}, {"database", "not reachable"}});
    }
  });
  return router;
}

}  // namespace rvarchive
