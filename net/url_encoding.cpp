#include "net/url_encoding.h"

#include "text/unicode.h"

namespace tarnwick {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool NeedsEscape(unsigned char byte) {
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

}  // namespace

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
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out = bytes.substr(0, start);
  out.reserve(bytes.size() + 16);
  for (std::size_t i = start; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const bool escapeStarts =
        byte == '%' && i + 2 < bytes.size() && IsHex(bytes[i + 1]) && IsHex(bytes[i + 2]);
    if (NeedsEscape(byte) || (byte == '%' && !escapeStarts)) {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out += bytes[i];
    }
  }
  return out;
}

}  // namespace tarnwick
