#include "net/url_resolution.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <utility>

#include "net/url_encoding.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// Any scheme is taken apart, not only the ones this libcurl can fetch.
constexpr unsigned int kParseFlags = CURLU_NON_SUPPORT_SCHEME;

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of the scheme that text starts with, without its ":", or 0 when it has none:
// ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) {
    return 0;
  }
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      return i;
    }
    if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return 0;
    }
  }
  return 0;
}

// Where the authority ("host:port", with any user part) of an address begins and ends: after a
// leading "//" or "scheme://", up to the first "/", "?" or "#". Both npos when there is none.
std::pair<size_t, size_t> Authority(std::string_view text) {
  const size_t scheme = SchemeLength(text);
  const size_t start = scheme > 0 ? scheme + 1 : 0;
  if (text.substr(start, 2) != "//") {
    return {std::string_view::npos, std::string_view::npos};
  }
  const size_t end = text.find_first_of("/?#", start + 2);
  return {start + 2, end == std::string_view::npos ? text.size() : end};
}

// Bytes that libcurl would percent-encode (or refuse) in a path, query or fragment, and "%"
// itself; none of them separates the parts of an address.
bool NeedsProtection(unsigned char byte) {
  return byte == '%' || NeedsUrlEscape(byte);
}

// The address with every such byte outside its authority written as %XX, so that libcurl sees
// plain ASCII it leaves alone; Unprotect gives the original bytes back. The authority is left
// as it is: libcurl checks the host name itself and refuses one with escapes in it.
std::string Protect(std::string_view bytes) {
  const auto [hostStart, hostEnd] = Authority(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const bool inAuthority = hostStart != std::string_view::npos && i >= hostStart && i < hostEnd;
    if (!inAuthority && NeedsProtection(byte)) {
      AppendPercentEscape(out, byte);
    } else {
      out += bytes[i];
    }
  }
  return out;
}

// Decodes every %XX outside the authority of a resolved address. Every "%" there comes from
// Protect, since libcurl adds no escape of its own to plain ASCII.
std::string Unprotect(std::string_view url) {
  const auto [hostStart, hostEnd] = Authority(url);
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    const bool inAuthority = hostStart != std::string_view::npos && i >= hostStart && i < hostEnd;
    const int value = !inAuthority && url[i] == '%' && i + 2 < url.size()
                          ? HexByteValue(url[i + 1], url[i + 2])
                          : -1;
    if (value >= 0) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

// Drops blanks and control characters at both ends and tabs and line breaks inside.
std::u16string Tidy(std::u16string_view reference) {
  size_t begin = 0;
  size_t end = reference.size();
  while (begin < end && reference[begin] <= u' ') {
    ++begin;
  }
  while (end > begin && reference[end - 1] <= u' ') {
    --end;
  }
  std::u16string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    const char16_t c = reference[i];
    if (c != u'\t' && c != u'\n' && c != u'\r') {
      out += c;
    }
  }
  return out;
}

// The whole address of the handle, or nothing when libcurl cannot give it.
std::optional<std::string> WholeUrl(CURLU* url) {
  char* text = nullptr;
  if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::u16string ResolveUrlReference(std::u16string_view baseAddress, std::u16string_view reference) {
  const std::u16string tidy = Tidy(reference);
  const std::string written = ToUtf8(tidy);
  // The base's fragment never counts (libcurl of Debian 12 would take a "/" in it for the
  // folder when the base has no query).
  const std::u16string_view base = baseAddress.substr(0, baseAddress.find(u'#'));
  // The addresses of a page are resolved against the same base one after another: each thread
  // keeps the last base it parsed and starts from a copy of it.
  struct ParsedBase {
    std::u16string address;
    UrlHandle url;
  };
  thread_local ParsedBase last;
  if (!last.url || last.address != base) {
    last.url.reset();
    last.address.assign(base);
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, Protect(ToUtf8(base)).c_str(),
                                kParseFlags) != CURLUE_OK) {
      return tidy;
    }
    last.url = std::move(parsed);
  }
  UrlHandle url(curl_url_dup(last.url.get()));
  if (!url) {
    return tidy;
  }

  std::optional<std::string> resolved;
  if (written.empty() || written[0] == '#') {
    // The base's own address with the reference's fragment (libcurl of Debian 12 would take
    // the base's folder instead).
    resolved = WholeUrl(url.get());
    if (resolved) {
      *resolved += Protect(written);
    }
  } else if (curl_url_set(url.get(), CURLUPART_URL, Protect(written).c_str(), kParseFlags) ==
             CURLUE_OK) {
    resolved = WholeUrl(url.get());
  }
  // Refused, or a scheme libcurl does not take apart ("data:", "mailto:", "g:h"): as written,
  // which is the standard's answer for the latter.
  return resolved ? FromUtf8(Unprotect(*resolved)) : tidy;
}

}  // namespace tarnwick
