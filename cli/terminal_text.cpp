/*
 * Spells out control characters in UTF-16 text and converts the result to UTF-8; text that has
 * none is converted directly.
 */
#include "cli/terminal_text.h"

#include <algorithm>

#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {

std::string TerminalText(std::u16string_view text) {
  if (std::none_of(text.begin(), text.end(), IsControlCharacter)) {
    return ToUtf8(text);
  }
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string shown;
  shown.reserve(text.size() + 16);
  for (const char16_t c : text) {
    if (!IsControlCharacter(c)) {
      shown += c;
    } else if (c == u'\t') {
      shown += u"\\t";
    } else if (c == u'\r') {
      shown += u"\\r";
    } else if (c == u'\n') {
      shown += u"\\n";
    } else {
      shown += c < 0x80 ? u"\\x" : u"\\u00";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    }
  }
  return ToUtf8(shown);
}

}  // namespace tarnwick
