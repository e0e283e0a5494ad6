/*
 * Turns the text of a proxy setting into a scheme, host, port and sign-in, and puts the result on
 * a curl handle. Set parses before it takes the lock, then stores text, verdict and address
 * together, so that Configure on another thread cannot pair one text with another text's address.
 * A text that cannot be parsed is stored too and makes Configure refuse until a later Set replaces
 * it.
 */
#include "net/proxy_setting.h"

#include <string>
#include <utility>

#include "net/proxy_transfer.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

// The hosts a configured proxy is not used for: those the login browser never sends through a
// proxy either.
constexpr char kLoopbackHosts[] = "localhost,127.0.0.0/8,::1";

// Percent-decoding of a user name or password; false for a broken escape or a control byte.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "%4", i + 2 is 2, not below the size of 2, so the
      // escape counts as broken.
      const int value = i + 2 < text.size() ? HexByteValue(text[i + 1], text[i + 2]) : -1;
      if (value < 0) {
        return false;
      }
      c = static_cast<char>(value);
      i += 2;
    }
    const auto byte = static_cast<unsigned char>(c);
    // Checked after decoding, so "%0A" is refused just as a raw line feed is.
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
    out += c;
  }
  return true;
}

bool HostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool ParsePort(std::string_view text, uint16_t& port) {
  // Five digits keep value at 99999 or less, so it cannot overflow before the range check.
  if (text.empty() || text.size() > 5) {
    return false;
  }
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) {
    return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool ParseProxyAddress(std::string_view text, ProxyAddress& address) {
  ProxyAddress parsed;
  std::string_view rest = text;
  const std::size_t schemeEnd = rest.find("://");
  if (schemeEnd == std::string_view::npos) {
    parsed.scheme = "http";
  } else {
    parsed.scheme = LowerAscii(rest.substr(0, schemeEnd));
    rest.remove_prefix(schemeEnd + 3);
  }
  if (parsed.scheme != "http" && parsed.scheme != "socks5" && parsed.scheme != "socks5h") {
    return false;
  }
  if (rest.ends_with('/')) {
    rest.remove_suffix(1);
  }
  // The last "@" ends the sign-in and the first ":" ends the user: "u:p@q:r@host:80" gives user
  // "u" and password "p@q:r". A colon in the user name has to be written as "%3A".
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = rest.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    if (!Unescape(userInfo.substr(0, colon), parsed.user) ||
        (colon != std::string_view::npos &&
         !Unescape(userInfo.substr(colon + 1), parsed.password)) ||
        parsed.user.empty()) {
      return false;
    }
    rest.remove_prefix(at + 1);
  }
  std::string_view port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    // The ":" needed after the bracket also keeps close + 2 within the text for the port's substr
    // below.
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return false;
    }
    const std::string_view host = rest.substr(1, close - 1);
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
      return false;
    }
    parsed.host = std::string(host);
    port = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.find(':');
    // An IPv6 address without brackets fails: "::1" has its colon at 0, and "fe80::1:80" leaves
    // ":1:80", which ParsePort refuses.
    if (colon == std::string_view::npos || colon == 0) {
      return false;
    }
    const std::string_view host = rest.substr(0, colon);
    for (char c : host) {
      if (!HostChar(c)) {
        return false;
      }
    }
    parsed.host = LowerAscii(host);
    port = rest.substr(colon + 1);
  }
  if (!ParsePort(port, parsed.port)) {
    return false;
  }
  // The caller's address is written only here, so each failure above leaves it as it was.
  address = std::move(parsed);
  return true;
}

namespace net_internal {

bool SessionProxy::Set(std::string_view text) {
  ProxyAddress address;
  const bool usable = text.empty() || ParseProxyAddress(text, address);
  std::lock_guard lock(mutex_);
  setting_.text = std::string(text);
  setting_.usable = usable;
  address_ = std::move(address);
  return usable;
}

ProxySetting SessionProxy::Current() const {
  std::lock_guard lock(mutex_);
  return setting_;
}

bool SessionProxy::Configure(CURL* easy) const {
  std::lock_guard lock(mutex_);
  // Going on here would let the transfer run without the proxy that was asked for.
  if (!setting_.usable) {
    return false;
  }
  if (setting_.text.empty()) {
    return true;  // the HTTP library reads the environment itself
  }
  const ProxyAddress& address = address_;
  // The host is stored without brackets, but the URL needs them to set the port apart: "::1" and
  // 1080 become "[::1]:1080".
  const bool ipv6 = address.host.find(':') != std::string::npos;
  const std::string url = address.scheme + "://" +
                          (ipv6 ? "[" + address.host + "]" : address.host) + ":" +
                          std::to_string(address.port);
  // curl copies every text option.
  bool good = curl_easy_setopt(easy, CURLOPT_PROXY, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_NOPROXY, kLoopbackHosts) == CURLE_OK;
  if (good && !address.user.empty()) {
    // The decoded sign-in goes in options of its own, so an "@" or ":" in it cannot upset the URL.
    good = curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, address.user.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, address.password.c_str()) == CURLE_OK;
  }
  return good;
}

}  // namespace net_internal
}  // namespace tarnwick
