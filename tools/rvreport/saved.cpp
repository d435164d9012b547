/*
 * Decodes a saved text to UTF-8 and strips the wrapping from single lines. TextAsSaved chooses by
 * the byte-order mark alone, and FromUtf16 hands each code point to AppendUtf8. Unwrapped compares
 * single bytes, so UTF-16 text has to be converted before its lines go there.
 */
#include "saved.h"

namespace rvreport {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t code) {
  auto byte = [&](char32_t value) { out += static_cast<char>(static_cast<unsigned char>(value)); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | code >> 6);
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // Three bytes, lead first: U+FFFD gives EF BF BD.
    byte(0xE0 | code >> 12);
    byte(0x80 | (code >> 6 & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | code >> 18);
    byte(0x80 | (code >> 12 & 0x3F));
    byte(0x80 | (code >> 6 & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> char32_t {
    // Through unsigned char, or a byte from 0x80 up could be sign-extended and spoil the other
    // half of the unit.
    const auto first = static_cast<unsigned char>(bytes[2 * i]), second = static_cast<unsigned char>(bytes[2 * i + 1]);
    return bigEndian ? static_cast<char32_t>(first << 8 | second) : static_cast<char32_t>(second << 8 | first);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t code = unit(i);
    const bool high = code >= 0xD800 && code < 0xDC00, low = code >= 0xDC00 && code < 0xE000;
    if (high && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      // Ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      // Only this unit is replaced; the one after an unpaired high surrogate is still read on its
      // own.
      AppendUtf8(out, high || low ? kReplacement : code);
    }
  }
  return out;
}

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::string TextAsSaved(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeMark)) return FromUtf16(bytes.substr(kUtf16LeMark.size()), false);
  if (bytes.starts_with(kUtf16BeMark)) return FromUtf16(bytes.substr(kUtf16BeMark.size()), true);
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  return std::string(bytes);
}

// The result points into the caller's characters, so it lasts only as long as they do.
std::string_view Unwrapped(std::string_view line) {
  for (;;) {
    while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
    // Blanks go before each test, so "> > a" takes three passes to reach "a".
    if (line.empty() || line.front() != '>') break;
    line.remove_prefix(1);
  }
  while (!line.empty() && Blank(line.back())) line.remove_suffix(1);
  return line;
}

}  // namespace rvreport
