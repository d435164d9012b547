/*
 * Checks and measures UTF-8 text byte by byte, without a Unicode library. The decoding here
 * expects valid UTF-8, which IsUtf8 can establish beforehand.
 */
#include "text.h"

#include <cstdio>

#include "rvreport/escape.h"

namespace rvarchive {

std::string RefusedCharacter(const std::string& text, bool lines) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and the mask below keeps its payload bits. For E2 80 8B the
    // size is 3 and the mask 0x0F, so code goes 0x2, 0x80, 0x200B, a refused character.
    const std::size_t size = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned code = size == 1 ? c : c & (0xFFu >> (size + 1));
    for (std::size_t k = 1; k < size && i + k < text.size(); ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    i += size;
    const bool control = (code < 0x20 && code != '\t' && !(lines && (code == '\n' || code == '\r'))) ||
                         (code >= 0x7F && code < 0xA0);
    const bool invisible = (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
                           (code >= 0x2060 && code <= 0x2064) || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
    if (control || invisible) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", code);
      return name;
    }
  }
  return "";
}

std::string Trimmed(const std::string& text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsUtf8(const std::string& text) {
  // Text is valid when ValidUtf8 has nothing to change in it.
  return rvreport::ValidUtf8(text) == text;
}

std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace rvarchive
