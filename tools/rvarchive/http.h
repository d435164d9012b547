// One HTTP request and its answer as the archive's routes see them, apart from the connection
// that carries them: the server reads a whole request within its limits, hands it to a route on
// the database's threads, and writes the answer back.
#pragma once

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace rvarchive::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;   // "GET", "POST", ...
  std::string target;   // as sent: path and query
  std::string path;     // the target's path, percent-decoded
  Fields query;         // the target's query, decoded, in the order sent
  Fields headers;       // names as sent; Header() looks them up in any case
  std::string body;
  std::string address;  // the client's address, without its port
  std::vector<std::string> captures;  // what the route's pattern's groups matched in `path`

  // The first value of each, or an empty text.
  [[nodiscard]] std::string Query(const std::string& name) const;
  [[nodiscard]] bool HasQuery(const std::string& name) const;
  [[nodiscard]] std::string Header(const std::string& name) const;
};

struct Response {
  int status = 200;
  std::string contentType;
  std::string body;
  Fields headers;  // besides Content-Type and Content-Length, which the server sets
  // A body too large to hold at once: called again and again on the database's threads, each
  // text sent as it comes (chunked), until it gives an empty one. `body` is sent first. A throw
  // from it ends the connection, the answer cut short.
  std::function<std::string()> stream;
  std::string problem;  // what failed, for the server's log line; never sent


  void SetHeader(const std::string& name, const std::string& value);
};

// One part of a multipart/form-data body: a field, or a file when it has a file name.
struct Part {
  std::string name, filename, contentType, content;
};

// The parts of a multipart/form-data request, byte for byte; none when the request is not one or
// its body is not well formed.
[[nodiscard]] std::optional<std::vector<Part>> FormParts(const Request& request);

// The token of "Authorization: Bearer TOKEN" (the scheme in any case), or none.
[[nodiscard]] std::optional<std::string> BearerToken(const Request& request);

// "a%20b+c" -> "a b c"; `plusIsSpace` for a query, not for a path.
[[nodiscard]] std::string PercentDecoded(const std::string& text, bool plusIsSpace);

// Splits "PATH?QUERY" into the request's path and query.
void SetTarget(Request& request, const std::string& target);

[[nodiscard]] bool SameText(const std::string& a, const std::string& b);  // ASCII, in any case

using Handler = std::function<void(const Request&, Response&)>;

// How long a route's answer may take to make: Quick, a row or a few by their keys; Heavy, a page
// that reads and compares many (the list, a processor's, the matrix), which the server makes on
// threads of their own so that it never holds up a quick one.
enum class Work { Quick, Heavy };

// Routes by method and a pattern the whole path matches; the pattern's groups go to captures.
class Router {
 public:
  // A Heavy route's pattern is its path exactly, no pattern characters, so that WorkOf finds it
  // without matching patterns.
  void Get(const std::string& pattern, Handler handler, Work work = Work::Quick);
  void Post(const std::string& pattern, Handler handler);
  void Add(const std::string& method, const std::string& pattern, Handler handler);

  enum class Found { Yes, NoPath, NoMethod };
  // Calls the first route of the request's method and path.
  Found Dispatch(Request& request, Response& response) const;
  // The work of the route a request goes to: Heavy for a GET or HEAD of a Heavy route's path.
  [[nodiscard]] Work WorkOf(const Request& request) const;

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  std::vector<Route> routes_;
  std::vector<std::string> heavyPaths_;
};

}  // namespace rvarchive::http
