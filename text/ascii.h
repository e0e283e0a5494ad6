#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Byte helpers for the ASCII parts of protocol and settings text (header names, schemes, keys,
// percent escapes), where letter case and hex digits are ASCII whatever the text's encoding.
namespace tarnwick {

inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = LowerAscii(c);
  }
  return out;
}

// The value of a hex digit, or -1 for any other byte.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

inline bool IsHexDigit(char c) {
  return HexDigitValue(c) >= 0;
}

// The byte two hex digits stand for, or -1 when either is not a hex digit.
inline int HexByteValue(char high, char low) {
  const int highValue = HexDigitValue(high);
  const int lowValue = HexDigitValue(low);
  return highValue < 0 || lowValue < 0 ? -1 : highValue * 16 + lowValue;
}

// True when text begins with lowerPrefix, the letters of text compared in any case
// (lowerPrefix is written in lower case).
inline bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (LowerAscii(text[i]) != lowerPrefix[i]) {
      return false;
    }
  }
  return true;
}

// True when text is lowerText, the letters of text compared in any case.
inline bool EqualsNoCase(std::string_view text, std::string_view lowerText) {
  return text.size() == lowerText.size() && StartsWithNoCase(text, lowerText);
}

// A set of byte values, made at compile time: the bytes an escaper writes as escapes.
class ByteSet {
 public:
  constexpr ByteSet() = default;

  // The bytes first to last, both included.
  static constexpr ByteSet Range(unsigned char first, unsigned char last) {
    ByteSet set;
    for (unsigned int byte = first; byte <= last; ++byte) {
      set.Add(static_cast<unsigned char>(byte));
    }
    return set;
  }

  // The bytes of chars.
  static constexpr ByteSet Of(std::string_view chars) {
    ByteSet set;
    for (const char c : chars) {
      set.Add(static_cast<unsigned char>(c));
    }
    return set;
  }

  constexpr bool Contains(unsigned char byte) const {
    return ((words_[byte >> 6] >> (byte & 63)) & 1) != 0;
  }

  constexpr ByteSet operator|(const ByteSet& other) const {
    ByteSet set;
    for (std::size_t i = 0; i < words_.size(); ++i) {
      set.words_[i] = words_[i] | other.words_[i];
    }
    return set;
  }

  // Every byte this set does not hold.
  constexpr ByteSet operator~() const {
    ByteSet set;
    for (std::size_t i = 0; i < words_.size(); ++i) {
      set.words_[i] = ~words_[i];
    }
    return set;
  }

 private:
  constexpr void Add(unsigned char byte) { words_[byte >> 6] |= uint64_t{1} << (byte & 63); }

  std::array<uint64_t, 4> words_{};
};

// Appends byte as two upper-case hex digits.
inline void AppendHexByte(std::string& out, unsigned char byte) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// Appends byte as "%XX" (upper-case hex digits).
inline void AppendPercentEscape(std::string& out, unsigned char byte) {
  out += '%';
  AppendHexByte(out, byte);
}

// bytes with every byte of escaped written as "%XX" (upper-case hex digits), the others as
// they are.
inline std::string PercentEncode(std::string_view bytes, const ByteSet& escaped) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (escaped.Contains(byte)) {
      AppendPercentEscape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tarnwick
