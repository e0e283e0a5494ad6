/*
 * Percent-encodes an address in one pass over its UTF-8 bytes, after copying everything up to the
 * end of the authority unchanged.
 */
#include "net/url_encoding.h"

#include "text/ascii.h"
#include "text/unicode.h"

namespace tarnwick {

namespace {

// Controls, space, non-ASCII and "\"<>\\^`{|}".
constexpr ByteSet kUrlEscapedBytes =
    ByteSet::Range(0x00, 0x20) | ByteSet::Range(0x7F, 0xFF) | ByteSet::Of("\"<>\\^`{|}");

}  // namespace

// "%" is not in the set, because whether it needs escaping depends on the two bytes after it.
bool NeedsUrlEscape(unsigned char byte) {
  return kUrlEscapedBytes.Contains(byte);
}

std::string EncodeUrl(std::u16string_view address) {
  const std::string bytes = ToUtf8(address);
  // The scheme and authority end at the first "/", "?" or "#" after "://".
  std::size_t start = 0;
  const std::size_t scheme = bytes.find("://");
  // Without "://" start stays 0, so a relative address is escaped from its first byte.
  if (scheme != std::string::npos) {
    start = bytes.find_first_of("/?#", scheme + 3);
    if (start == std::string::npos) {
      start = bytes.size();
    }
  }
  std::string out = bytes.substr(0, start);
  out.reserve(bytes.size() + 16);
  for (std::size_t i = start; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // "%2F" is kept, while "%zz" becomes "%25zz" and a cut-off "%4" at the end becomes "%254".
    const bool escapeStarts =
        byte == '%' && i + 2 < bytes.size() && IsHexDigit(bytes[i + 1]) && IsHexDigit(bytes[i + 2]);
    if (NeedsUrlEscape(byte) || (byte == '%' && !escapeStarts)) {
      AppendPercentEscape(out, byte);
    } else {
      out += bytes[i];
    }
  }
  return out;
}

}  // namespace tarnwick
