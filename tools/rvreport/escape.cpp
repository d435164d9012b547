#include "escape.h"

#include <cstdio>

namespace rvreport {
namespace {

constexpr std::size_t kQuotedBytes = 40;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool Continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  return text;
}

// The length of the valid UTF-8 sequence that starts text[at], or 0 if there is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) -> unsigned char {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The second byte's range rules out overlong forms, UTF-16 surrogates and code points past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!Continuation(byte(i))) return 0;
  return length;
}

// `text` escaped as Printable says, up to the first sequence that starts at or past `limit`; `"` too
// when it is to stand between quotes; \ left alone in a file name.
std::string Escaped(std::string_view text, std::size_t limit, bool quoting, std::size_t& consumed,
                    bool name = false) {
  std::string shown;
  std::size_t at = 0;
  while (at < text.size() && at < limit) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t length = Utf8SequenceLength(text, at);
    // C1 controls (U+0080 to U+009F) move terminals as C0 ones do.
    const bool control =
        c < 0x20 || c == 0x7F || (c == 0xC2 && length == 2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
    if (length == 0 || control) {
      for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i)
        shown += Hex(static_cast<unsigned char>(text[at + i]));
      at += length == 0 ? 1 : length;
    } else {
      if ((c == '\\' && !name) || (quoting && c == '"')) shown += '\\';
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  consumed = at;
  return shown;
}

}  // namespace

std::string Printable(std::string_view text, std::size_t limit) {
  std::size_t consumed = 0;
  const std::string shown = Escaped(text, limit, false, consumed);
  return consumed < text.size() ? shown + "..." : shown;
}

std::string PrintableName(std::string_view name) {
  std::size_t consumed = 0;
  return Escaped(name, std::string_view::npos, false, consumed, true);
}

std::string Quoted(std::string_view text) {
  std::size_t consumed = 0;
  const std::string shown = "\"" + Escaped(text, kQuotedBytes, true, consumed) + "\"";
  return consumed < text.size() ? shown + "... (" + std::to_string(text.size()) + " bytes)" : shown;
}

std::string ValidUtf8(std::string_view text) {
  std::string valid;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      valid += kReplacement;
      ++at;
    } else {
      valid.append(text.substr(at, length));
      at += length;
    }
  }
  return valid;
}

std::string MarkupText(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace rvreport
