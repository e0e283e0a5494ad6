#include "net/url_encoding.h"

#include "text/ascii.h"
#include "text/unicode.h"

namespace tarnwick {

void AppendPercentEscape(std::string& out, unsigned char byte) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

bool NeedsUrlEscape(unsigned char byte) {
  if (byte <= 0x20 || byte >= 0x7F) {
    return true;
  }
  switch (byte) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

std::string EncodeUrl(std::u16string_view address) {
  const std::string bytes = ToUtf8(address);
  // The scheme and authority end at the first "/", "?" or "#" after "://".
  std::size_t start = 0;
  const std::size_t scheme = bytes.find("://");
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
