#pragma once

// Internal to net/: the addresses libcurl's URL API writes back exactly as they are written,
// which the address resolution and the cookie rules read without it. Not for use outside net/.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick::net_internal {

template <typename Char>
bool IsAsciiDigit(Char c) {
  return c >= '0' && c <= '9';
}

template <typename Char>
bool IsAsciiLetter(Char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A dotted quad as libcurl writes it back: four numbers of 0 to 255 without leading zeros.
template <typename Char>
bool IsCanonicalIpv4(std::basic_string_view<Char> host) {
  constexpr size_t npos = std::basic_string_view<Char>::npos;
  int parts = 0;
  size_t i = 0;
  while (i <= host.size()) {
    size_t end = host.find(Char('.'), i);
    if (end == npos) {
      end = host.size();
    }
    const std::basic_string_view<Char> part = host.substr(i, end - i);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
      return false;
    }
    int value = 0;
    for (const Char c : part) {
      if (!IsAsciiDigit(c)) {
        return false;
      }
      value = value * 10 + (c - '0');
    }
    if (value > 255) {
      return false;
    }
    ++parts;
    i = end + 1;
  }
  return parts == 4;
}

// An authority libcurl writes back exactly as it is written: a host name of ASCII letters,
// digits, "-", "_" and ".", whose last label starts with a letter (a name of digits is an IPv4
// address, which libcurl rewrites, unless it is a plain dotted quad), with no user part and at
// most a port of up to five digits without a leading zero, within 65535.
template <typename Char>
bool IsOrdinaryAuthority(std::basic_string_view<Char> authority) {
  constexpr size_t npos = std::basic_string_view<Char>::npos;
  if (authority.empty() || authority.size() > 255) {
    return false;
  }
  const size_t colon = authority.find(Char(':'));
  const std::basic_string_view<Char> host = authority.substr(0, colon);
  if (host.empty() || host.back() == '.') {
    return false;
  }
  for (const Char c : host) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '-' && c != '_' && c != '.') {
      return false;
    }
  }
  const size_t lastDot = host.rfind(Char('.'));
  const Char lastStart = host[lastDot == npos ? 0 : lastDot + 1];
  if (!IsAsciiLetter(lastStart) && !IsCanonicalIpv4(host)) {
    return false;
  }
  if (colon == npos) {
    return true;
  }
  const std::basic_string_view<Char> port = authority.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port[0] == '0') {
    return false;
  }
  uint32_t value = 0;
  for (const Char c : port) {
    if (!IsAsciiDigit(c)) {
      return false;
    }
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= 65535;
}

}  // namespace tarnwick::net_internal
