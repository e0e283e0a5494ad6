// Set-Cookie headers of any content, received from one of a few kinds of address (the first
// byte picks it; every line after it is one header): whatever the parser takes has a name, no
// control byte but a tab, no white space around its name and value and an expiry within range;
// whatever the store keeps belongs to the address's host or a domain above it that is no public
// suffix, is Secure only when set over a secure connection, goes through its cookies.txt line
// unchanged, and makes a Cookie header without a line break.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/cookie_store.h"
#include "net/set_cookie.h"
#include "tests/fuzz/fuzz_check.h"

using namespace tarnwick;

namespace {

constexpr int64_t kNow = 1800000000;
constexpr int64_t kEarliestDate = -11644473600;  // 1601-01-01

const char* const kAddresses[] = {
    "http://www.example.com/a/b/page",
    "https://shop.example.co.uk/",
    "http://localhost:8080/dir/",
    "http://127.0.0.1/x",
    "https://co.uk/",
    "http://user.github.io/p?q=/a/b",
    "http://[::1]:81/",
    "http://xn--bcher-kva.example/",
};

bool WhiteSpace(char c) {
  return c == ' ' || c == '\t';
}

bool DomainOfHost(const std::string& host, const Cookie& cookie) {
  if (cookie.domain == host) {
    return true;
  }
  return cookie.includeSubdomains && host.size() > cookie.domain.size() &&
         host.ends_with(cookie.domain) && host[host.size() - cookie.domain.size() - 1] == '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view address = kAddresses[data[0] % std::size(kAddresses)];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CookieUrl url;
  FUZZ_CHECK(ParseCookieUrl(address, url));
  CookieStore store;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view header = text.substr(start, end - start);
    start = end + 1;

    int64_t seconds = 0;
    if (ParseCookieDate(header, seconds)) {
      FUZZ_CHECK(seconds >= kEarliestDate && seconds <= kLatestCookieExpiry);
    }
    SetCookieHeader parsed;
    if (ParseSetCookie(header, kNow, parsed)) {
      FUZZ_CHECK(!parsed.name.empty());
      FUZZ_CHECK(parsed.name.size() + parsed.value.size() <= kMaxCookieNameValueBytes);
      for (const std::string* field : {&parsed.name, &parsed.value}) {
        FUZZ_CHECK(std::none_of(field->begin(), field->end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return (byte < 0x20 && byte != '\t') || byte == 0x7F;
        }));
        FUZZ_CHECK(field->empty() || (!WhiteSpace(field->front()) && !WhiteSpace(field->back())));
      }
      FUZZ_CHECK(parsed.expires >= 0 && parsed.expires <= kLatestCookieExpiry);
      FUZZ_CHECK(!parsed.path || parsed.path->empty() || parsed.path->front() == '/');
    }
    store.AddFromResponse(url, header);
  }

  for (const Cookie& cookie : store.Cookies()) {
    FUZZ_CHECK(DomainOfHost(url.host, cookie));
    FUZZ_CHECK(!cookie.includeSubdomains || !IsPublicSuffix(cookie.domain));
    FUZZ_CHECK(!cookie.secure || url.secure);
    FUZZ_CHECK(cookie.path.starts_with('/'));
    Cookie back;
    FUZZ_CHECK(ParseNetscapeLine(ToNetscapeLine(cookie), back));
    FUZZ_CHECK(ToNetscapeLine(back) == ToNetscapeLine(cookie));
  }
  const std::string header = store.CookieHeaderFor(url);
  FUZZ_CHECK(header.find_first_of("\r\n") == std::string::npos);
  FUZZ_CHECK(header.empty() == store.CookieHeaderFor(url).empty());
  return 0;
}
