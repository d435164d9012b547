/*
 * Turns the raw text of a request into the fields that routes read, and picks the route that
 * answers it. SetTarget has to run before WorkOf and Dispatch, since both look at the decoded path
 * it fills in; Dispatch then leaves the pattern's groups in the request for the handler. FormParts
 * and BearerToken read the headers and the body when a handler asks, and answer malformed input
 * with an empty optional.
 */
#include "http.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "text.h"

namespace rvarchive::http {
namespace {

// The pointer is into `fields` and holds as long as they are unchanged; null tells an absent name
// from one with an empty value, which is how HasQuery sees "?all".
const std::string* FirstOf(const Fields& fields, const std::string& name, bool anyCase) {
  for (const auto& [key, value] : fields)
    if (anyCase ? SameText(key, name) : key == name) return &value;
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What HTTP calls optional whitespace (OWS), around a header's value and its parts: spaces and
// tabs, not line ends.
constexpr std::string_view kOptionalWhitespace = " \t";

// A parameter of a header's value: boundary=... in Content-Type, name="..." in Content-Disposition.
std::optional<std::string> Parameter(const std::string& value, const std::string& name) {
  // What stands before the first semicolon is the header's main value, not a parameter, so the
  // search starts behind it.
  std::size_t at = value.find(';');
  while (at != std::string::npos) {
    const std::size_t next = value.find(';', at + 1);
    const std::string item =
        Trimmed(value.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1), kOptionalWhitespace);
    const std::size_t equals = item.find('=');
    if (equals != std::string::npos && SameText(Trimmed(item.substr(0, equals), kOptionalWhitespace), name)) {
      std::string text = Trimmed(item.substr(equals + 1), kOptionalWhitespace);
      if (text.size() >= 2 && text.front() == '"') {
        // A quoted text may hold a semicolon: read it to its closing quote.
        const std::size_t open = value.find('"', at);
        const std::size_t close = value.find('"', open + 1);
        // A quote that is never closed makes the parameter unreadable, the same answer as an
        // absent one.
        if (close == std::string::npos) return std::nullopt;
        return value.substr(open + 1, close - open - 1);
      }
      return text;
    }
    at = next;
  }
  return std::nullopt;
}

}  // namespace

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for a negative char, which a byte above 127 may be; hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Request::Query(const std::string& name) const {
  const std::string* value = FirstOf(query, name, false);
  return value ? *value : std::string();
}

bool Request::HasQuery(const std::string& name) const {
  return FirstOf(query, name, false) != nullptr;
}

std::string Request::Header(const std::string& name) const {
  const std::string* value = FirstOf(headers, name, true);
  return value ? *value : std::string();
}

void Response::SetHeader(const std::string& name, const std::string& value) {
  // Replaces a header already set under the same name in any case, so a name set through here is
  // not sent twice.
  for (auto& [key, old] : headers)
    if (SameText(key, name)) {
      old = value;
      return;
    }
  headers.emplace_back(name, value);
}

std::string PercentDecoded(const std::string& text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there: "%41" becomes "A", while "%4" at the end and "%zz" are copied as
    // they stand.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else if (text[i] == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

void SetTarget(Request& request, const std::string& target) {
  request.target = target;
  const std::size_t question = target.find('?');
  // Without a ? the position is npos and the whole target is the path. A + in a path stays a plus.
  request.path = PercentDecoded(target.substr(0, question), false);
  request.query.clear();
  if (question == std::string::npos) return;
  const std::string query = target.substr(question + 1);
  std::size_t at = 0;
  // `at` ends one past the size, so the last item is read also when no & follows it. Empty items
  // are skipped: "a=1&&b" gives a = "1" and b with an empty value.
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(at, end - at);
    if (!item.empty()) {
      const std::size_t equals = item.find('=');
      // Split first and decoded after, so that an encoded & or = (%26, %3D) stays part of its name
      // or value.
      request.query.emplace_back(PercentDecoded(item.substr(0, equals), true),
                                 equals == std::string::npos ? std::string() : PercentDecoded(item.substr(equals + 1), true));
    }
    at = end + 1;
  }
}

std::optional<std::vector<Part>> FormParts(const Request& request) {
  const std::string type = request.Header("Content-Type");
  const std::size_t semicolon = type.find(';');
  if (!SameText(Trimmed(type.substr(0, semicolon), kOptionalWhitespace), "multipart/form-data")) return std::nullopt;
  const std::optional<std::string> boundary = Parameter(type, "boundary");
  if (!boundary || boundary->empty()) return std::nullopt;
  const std::string& body = request.body;
  const std::string delimiter = "--" + *boundary;
  // The body: a preamble, then "--B" before each part, "--B--" after the last; each part's
  // delimiter is on a line of its own, so the one after a part's content is "\r\n--B".
  std::size_t at = body.find(delimiter);
  // The first delimiter counts only at the start of the body or right after a line end.
  if (at == std::string::npos || (at != 0 && (at < 2 || body.compare(at - 2, 2, "\r\n") != 0))) return std::nullopt;
  std::vector<Part> parts;
  for (;;) {
    // At the top of each round `at` is on the "--" of a delimiter; both ways into the loop keep to
    // that.
    at += delimiter.size();
    if (body.compare(at, 2, "--") == 0) return parts;
    const std::size_t lineEnd = body.find("\r\n", at);
    // Text other than spaces and tabs here means a longer word that merely begins with the
    // boundary.
    if (lineEnd == std::string::npos || !Trimmed(body.substr(at, lineEnd - at), kOptionalWhitespace).empty())
      return std::nullopt;
    // Searched from the delimiter's own line end, so a part without headers is found as such; it
    // then fails for having no name.
    const std::size_t headersEnd = body.find("\r\n\r\n", lineEnd);
    if (headersEnd == std::string::npos) return std::nullopt;
    Part part;
    bool named = false;
    std::size_t line = lineEnd + 2;
    // The last header's line end is the first half of the blank line's "\r\n\r\n", so a line end
    // is found for each header and `line` stops at headersEnd + 2.
    while (line < headersEnd + 2) {
      const std::size_t end = body.find("\r\n", line);
      const std::string header = body.substr(line, end - line);
      const std::size_t colon = header.find(':');
      if (colon == std::string::npos) return std::nullopt;
      const std::string name = Trimmed(header.substr(0, colon), kOptionalWhitespace);
      const std::string value = Trimmed(header.substr(colon + 1), kOptionalWhitespace);
      if (SameText(name, "Content-Disposition")) {
        const std::optional<std::string> field = Parameter(value, "name");
        if (!field) return std::nullopt;
        part.name = *field;
        part.filename = Parameter(value, "filename").value_or("");
        named = true;
      } else if (SameText(name, "Content-Type")) {
        part.contentType = value;
      }
      line = end + 2;
    }
    if (!named) return std::nullopt;
    const std::size_t contentStart = headersEnd + 4;
    // The line end before a delimiter belongs to the delimiter: content "abc" is stored without
    // it, and line ends inside the content are kept.
    const std::size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string::npos) return std::nullopt;
    part.content = body.substr(contentStart, next - contentStart);
    parts.push_back(std::move(part));
    // Skips the line end found with the delimiter, back to the "--".
    at = next + 2;
  }
}

std::optional<std::string> BearerToken(const Request& request) {
  const std::string authorization = Trimmed(request.Header("Authorization"), kOptionalWhitespace);
  const std::size_t space = authorization.find(' ');
  if (space == std::string::npos || !SameText(authorization.substr(0, space), "Bearer")) return std::nullopt;
  std::string token = Trimmed(authorization.substr(space + 1), kOptionalWhitespace);
  if (token.empty()) return std::nullopt;
  return token;
}

void Router::Get(const std::string& pattern, Handler handler, Work work) {
  // Kept as plain text beside the compiled route, for WorkOf to compare with the path.
  if (work == Work::Heavy) heavyPaths_.push_back(pattern);
  Add("GET", pattern, std::move(handler));
}

Work Router::WorkOf(const Request& request) const {
  if (request.method != "GET" && request.method != "HEAD") return Work::Quick;
  return std::find(heavyPaths_.begin(), heavyPaths_.end(), request.path) != heavyPaths_.end() ? Work::Heavy : Work::Quick;
}

void Router::Post(const std::string& pattern, Handler handler) {
  Add("POST", pattern, std::move(handler));
}

void Router::Add(const std::string& method, const std::string& pattern, Handler handler) {
  routes_.push_back({method, std::regex(pattern), std::move(handler)});
}

Router::Found Router::Dispatch(Request& request, Response& response) const {
  Found found = Found::NoPath;
  // HEAD is GET without the body, which the server leaves out.
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  for (const Route& route : routes_) {
    std::smatch match;
    if (!std::regex_match(request.path, match, route.pattern)) continue;
    // The path exists under another method; the search goes on, as a later route may have the same
    // path with the right one. Only if none does is NoMethod the answer.
    if (route.method != method) {
      found = Found::NoMethod;
      continue;
    }
    request.captures.clear();
    // Group 0 is the whole match and is left out, so captures[0] is the pattern's first group. A
    // group that took no part gives an empty text, which keeps the later ones in their places.
    for (std::size_t i = 1; i < match.size(); ++i) request.captures.push_back(match[i].str());
    route.handler(request, response);
    return Found::Yes;
  }
  return found;
}

}  // namespace rvarchive::http
