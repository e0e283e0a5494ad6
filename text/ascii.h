#pragma once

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

}  // namespace tarnwick
