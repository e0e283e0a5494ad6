#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Conversions between the core's UTF-16 text and UTF-8 at the edges (paths, terminal, tests).
// Invalid input (a lone surrogate, a malformed byte sequence) becomes U+FFFD; never fails.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Short spelling for tests and literals: u16 text from a UTF-8 literal.
inline std::u16string U16(std::string_view text) {
  return FromUtf8(text);
}

}  // namespace tarnwick
