#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// A proxy server as the setting names it.
struct ProxyAddress {
  std::string scheme;  // "http", "socks5" (names resolved here) or "socks5h" (by the proxy)
  std::string host;    // a name, an IPv4 address or an IPv6 address without brackets
  uint16_t port = 0;
  std::string user;  // empty: no sign-in at the proxy
  std::string password;
};

// Reads "scheme://[user[:password]@]host:port" with scheme http, socks5 or socks5h, or
// "host:port" for an HTTP proxy; user and password may be percent-encoded. A port is
// required. False (address untouched) for anything else.
bool ParseProxyAddress(std::string_view text, ProxyAddress& address);

// What the front ends tell the user when NetworkSession::SetProxy refused the setting (the text
// is not shown: it may hold a password).
inline constexpr char16_t kMsgUnusableProxy[] =
    u"tarnwick.ini 中的代理设置（[network] proxy）无法使用，请写成 http://主机:端口 或 "
    u"socks5://主机:端口。";

// A session's proxy setting as last set (NetworkSession::SetProxy), and whether it was usable.
struct ProxySetting {
  std::string text;  // empty: the environment's proxy
  bool usable = true;
};

}  // namespace tarnwick
