/*
 * Converts text between UTF-16 and UTF-8. ToUtf8 joins surrogate pairs by hand and passes each
 * code point to AppendUtf8, while FromUtf8 leaves the decoding to ICU and feeds it parts of at
 * most 2^30 bytes. Neither keeps state between calls.
 */
#include "text/unicode.h"

#include <unicode/ustring.h>

#include <cstdint>

namespace tarnwick {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point that is no surrogate; ToUtf8 has replaced lone ones before. U+00E9, for
// example, takes two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = kReplacement;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  // ICU counts in 32-bit lengths: a text beyond that is converted in parts that end on a
  // character boundary, so the result is the same as for one part.
  constexpr size_t kPart = size_t{1} << 30;
  while (!text.empty()) {
    size_t part = text.size();
    if (part > kPart) {
      part = kPart;
      // text[part] is the first byte of the next part; a continuation byte there means the cut
      // splits a character. Three steps back suffice, as a character has at most four bytes.
      for (int back = 0; back < 3 && (static_cast<uint8_t>(text[part]) & 0xC0) == 0x80; ++back) {
        --part;
      }
    }
    const size_t start = out.size();
    out.resize(start + part + 1);  // never more UTF-16 units than UTF-8 bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data() + start, static_cast<int32_t>(part + 1), &length, text.data(),
                         static_cast<int32_t>(part), kReplacement, nullptr, &status);
    // Drops the unused tail; a failed conversion adds nothing for this part.
    out.resize(start + (U_SUCCESS(status) ? static_cast<size_t>(length) : 0));
    text.remove_prefix(part);
  }
  return out;
}

}  // namespace tarnwick
