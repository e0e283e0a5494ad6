#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Conversions between the core's UTF-16 text and UTF-8 at the edges (paths, terminal, tests) and
// of UTF-8 pages. Invalid input becomes U+FFFD and never fails: a lone surrogate is one U+FFFD,
// and a malformed byte sequence one U+FFFD per maximal subpart, as browsers decode (so "\xE4\xB8A"
// is U+FFFD then "A"). Every UTF-8 decoding of the program goes through FromUtf8.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Short spelling for tests and literals: u16 text from a UTF-8 literal.
inline std::u16string U16(std::string_view text) {
  return FromUtf8(text);
}

}  // namespace tarnwick
