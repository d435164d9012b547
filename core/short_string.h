// A string of at most 255 characters held in a fixed buffer with its length, like every string of the
// 16-bit targets. No heap, no library: the real-mode DOS build depends on both.
#pragma once

#include <cstdint>

namespace rv {

class ShortString {
 public:
  static constexpr std::uint8_t kCapacity = 255;

  constexpr ShortString() = default;

  // From a NUL-terminated text; what does not fit is cut off, as a 255-character string would.
  constexpr ShortString(const char* text) {  // NOLINT(google-explicit-constructor): literals read as strings
    while (*text != '\0' && length_ < kCapacity) chars_[length_++] = *text++;
  }

  constexpr ShortString& operator+=(const ShortString& tail) {
    for (std::uint8_t i = 0; i < tail.length_ && length_ < kCapacity; ++i) chars_[length_++] = tail.chars_[i];
    return *this;
  }

  constexpr ShortString& operator+=(char c) {
    if (length_ < kCapacity) chars_[length_++] = c;
    return *this;
  }

  friend constexpr ShortString operator+(ShortString head, const ShortString& tail) { return head += tail; }

  [[nodiscard]] constexpr const char* data() const { return chars_; }
  [[nodiscard]] constexpr std::uint8_t size() const { return length_; }
  [[nodiscard]] constexpr char operator[](std::uint8_t i) const { return chars_[i]; }

  friend constexpr bool operator==(const ShortString& a, const ShortString& b) {
    if (a.length_ != b.length_) return false;
    for (std::uint8_t i = 0; i < a.length_; ++i)
      if (a.chars_[i] != b.chars_[i]) return false;
    return true;
  }

 private:
  std::uint8_t length_ = 0;
  char chars_[kCapacity] = {};
};

// The shortest decimal form: no leading zeros, "0" for zero, a minus sign only below zero.
constexpr ShortString IntToStr(std::int32_t value) {
  char digits[11];
  std::uint8_t count = 0;
  // Work on the magnitude as unsigned so that the most negative value has one too.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  ShortString text;
  if (value < 0) text += '-';
  while (count > 0) text += digits[--count];
  return text;
}

}  // namespace rv
