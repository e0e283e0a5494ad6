#include "net/url_resolution.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "net/plain_address.h"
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

// The reference without the blanks and control characters at both ends.
std::u16string_view Trimmed(std::u16string_view reference) {
  size_t begin = 0;
  size_t end = reference.size();
  while (begin < end && reference[begin] <= u' ') {
    ++begin;
  }
  while (end > begin && reference[end - 1] <= u' ') {
    --end;
  }
  return reference.substr(begin, end - begin);
}

// Drops blanks and control characters at both ends and tabs and line breaks inside.
std::u16string Tidy(std::u16string_view reference) {
  const std::u16string_view trimmed = Trimmed(reference);
  std::u16string out;
  out.reserve(trimmed.size());
  for (const char16_t c : trimmed) {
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

// The base of the latest resolution on this thread, parsed by libcurl once: the addresses of a
// page are resolved against the same base one after another.
struct ParsedBase {
  bool valid = false;      // address has been parsed
  std::u16string address;  // as given (its fragment never counts)
  UrlHandle url;           // null when libcurl refused it
  // The base as libcurl writes it back, in its written form, when its scheme is http or https
  // (plain references are resolved against these parts without libcurl).
  bool plain = false;
  std::u16string whole;  // "scheme://authority/path?query"
  size_t schemeEnd = 0;  // whole[0, schemeEnd) is "http:" or "https:"
  size_t originEnd = 0;  // whole[0, originEnd) is "scheme://authority"
  size_t pathEnd = 0;    // whole[originEnd, pathEnd) is the path, then the query if any
};

// Fills parts of base from libcurl's own writing of it.
void SplitBase(ParsedBase& base) {
  const std::optional<std::string> whole = WholeUrl(base.url.get());
  if (!whole) {
    return;
  }
  base.whole = FromUtf8(Unprotect(*whole));
  const std::u16string_view text = base.whole;
  size_t schemeEnd = 0;
  if (text.starts_with(u"http://")) {
    schemeEnd = 5;
  } else if (text.starts_with(u"https://")) {
    schemeEnd = 6;
  } else {
    return;
  }
  const size_t pathStart = text.find_first_of(u"/?#", schemeEnd + 2);
  if (pathStart == std::u16string_view::npos || text[pathStart] != u'/' ||
      text.find(u'#') != std::u16string_view::npos) {
    return;
  }
  // libcurl may read an authority with escapes, brackets (an IPv6 address) or control bytes
  // otherwise, or refuse it, when it reads the joined address again: only letters, digits,
  // "-._~", the sub-delimiters, ":", "@" and characters beyond ASCII (a name to be written in
  // its ASCII form) are plain; any other base goes to libcurl with every reference.
  const std::u16string_view authority = text.substr(schemeEnd + 2, pathStart - schemeEnd - 2);
  for (const char16_t c : authority) {
    const bool plain =
        c >= 0x80 || net_internal::IsAsciiLetter(c) || net_internal::IsAsciiDigit(c) ||
        std::u16string_view(u"-._~!$&'()*+,;=:@").find(c) != std::u16string_view::npos;
    if (!plain) {
      return;
    }
  }
  base.schemeEnd = schemeEnd;
  base.originEnd = pathStart;
  const size_t query = text.find(u'?', pathStart);
  base.pathEnd = query == std::u16string_view::npos ? text.size() : query;
  base.plain = true;
}

// The parsed base for address, or null when libcurl refuses it. The base's fragment never
// counts (libcurl of Debian 12 would take a "/" in it for the folder when the base has no
// query).
const ParsedBase* BaseFor(std::u16string_view address) {
  thread_local ParsedBase last;
  if (last.valid && last.address == address) {
    return last.url ? &last : nullptr;
  }
  last = ParsedBase{};
  last.valid = true;
  last.address.assign(address);
  const std::u16string_view base = address.substr(0, address.find(u'#'));
  UrlHandle parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, Protect(ToUtf8(base)).c_str(),
                              kParseFlags) != CURLUE_OK) {
    return nullptr;
  }
  last.url = std::move(parsed);
  SplitBase(last);
  return &last;
}

// What one look at a reference tells of it.
struct ReferenceScan {
  bool plainChars = true;                        // no tab, line break or surrogate
  size_t firstMark = std::u16string_view::npos;  // the first ":", "/", "?" or "#"
  size_t tail = std::u16string_view::npos;       // the first "?" or "#": the end of the path
  // Where the path's last "." or ".." segment ends (its "/" or the path's end); npos for none.
  size_t lastDotSegmentEnd = std::u16string_view::npos;
};

ReferenceScan Scan(std::u16string_view reference) {
  ReferenceScan scan;
  size_t segmentStart = 0;
  const auto endSegment = [&](size_t end) {
    const size_t length = end - segmentStart;
    if ((length == 1 && reference[segmentStart] == u'.') ||
        (length == 2 && reference[segmentStart] == u'.' && reference[segmentStart + 1] == u'.')) {
      scan.lastDotSegmentEnd = end;
    }
  };
  for (size_t i = 0; i < reference.size(); ++i) {
    const char16_t c = reference[i];
    if (c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0xD800 && c <= 0xDFFF)) {
      scan.plainChars = false;
      return scan;
    }
    if (scan.tail != std::u16string_view::npos) {
      continue;
    }
    if (c == u'/' || c == u'?' || c == u'#' || c == u':') {
      if (scan.firstMark == std::u16string_view::npos) {
        scan.firstMark = i;
      }
      if (c == u'?' || c == u'#') {
        scan.tail = i;
        endSegment(i);
      } else if (c == u'/') {
        endSegment(i);
        segmentStart = i + 1;
      }
    }
  }
  if (scan.tail == std::u16string_view::npos) {
    endSegment(reference.size());
  }
  return scan;
}

// True when the rest of a plain reference after its path ("?query#fragment", either or both, or
// nothing) is kept by libcurl as it is written: an empty query or fragment is dropped there.
bool IsPlainTail(std::u16string_view tail) {
  if (tail.empty()) {
    return true;
  }
  const size_t hash = tail.find(u'#');
  if (tail[0] == u'?' && (hash == 1 || tail.size() == 1)) {
    return false;
  }
  return hash == std::u16string_view::npos || hash + 1 < tail.size();
}

// "http" or "https" in any letter case.
bool IsHttpScheme(std::u16string_view name) {
  constexpr std::u16string_view kHttps = u"https";
  if (name.size() != 4 && name.size() != 5) {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i] >= u'A' && name[i] <= u'Z' ? name[i] - u'A' + u'a' : name[i];
    if (c != kHttps[i]) {
      return false;
    }
  }
  return true;
}

// The resolution of a plain reference (already tidied) against a plain base, as libcurl makes
// it, or false when the reference is not plain: an absolute http or https address or a
// network-path reference with an ordinary authority, a root-relative path, or a relative path
// after at most one "./" and any number of "../", none with a "." or ".." segment left in its
// path, and with a query and fragment that are not empty when given.
bool ResolvePlain(const ParsedBase& base, std::u16string_view reference, std::u16string& out) {
  if (reference.empty()) {
    return false;
  }
  const ReferenceScan scan = Scan(reference);
  if (!scan.plainChars) {
    return false;
  }
  constexpr size_t npos = std::u16string_view::npos;
  const std::u16string_view whole = base.whole;
  const std::u16string_view origin = whole.substr(0, base.originEnd);
  const std::u16string_view tail =
      scan.tail == npos ? std::u16string_view() : reference.substr(scan.tail);
  if (!IsPlainTail(tail)) {
    return false;
  }
  // The reference's authority, when it names one, and the scheme it goes with.
  std::u16string_view scheme;
  size_t authorityStart = npos;
  if (reference.starts_with(u"//")) {
    scheme = whole.substr(0, base.schemeEnd);
    authorityStart = 2;
  } else if (scan.firstMark != npos && reference[scan.firstMark] == u':') {
    // A scheme of its own: only http and https are plain.
    const std::u16string_view name = reference.substr(0, scan.firstMark);
    if (reference.substr(scan.firstMark, 3) != u"://" || !IsHttpScheme(name)) {
      return false;
    }
    scheme = name.size() == 4 ? std::u16string_view(u"http:") : std::u16string_view(u"https:");
    authorityStart = scan.firstMark + 3;
  }
  if (authorityStart != npos) {
    if (scan.lastDotSegmentEnd != npos) {
      return false;
    }
    size_t pathStart = reference.find_first_of(u"/?#", authorityStart);
    if (pathStart == npos) {
      pathStart = reference.size();
    }
    const std::u16string_view authority =
        reference.substr(authorityStart, pathStart - authorityStart);
    if (!net_internal::IsOrdinaryAuthority(authority)) {
      return false;
    }
    const std::u16string_view rest = reference.substr(pathStart);
    out.clear();
    out.reserve(scheme.size() + 3 + authority.size() + rest.size());
    out.append(scheme);
    out.append(u"//");
    out.append(authority);
    if (rest.empty() || rest[0] != u'/') {
      out += u'/';
    }
    out.append(rest);
    return true;
  }
  if (reference[0] == u'/') {
    if (scan.lastDotSegmentEnd != npos) {
      return false;
    }
    out.reserve(origin.size() + reference.size());
    out.assign(origin);
    out.append(reference);
    return true;
  }
  // As libcurl joins a relative reference: the base's path without its leading "/" and up to
  // its last "/" (the folder), one "./" skipped, and the folder cut at its last "/" (or to
  // nothing) for each leading "../"; no dot segment may follow them.
  size_t start = 0;
  if (reference.substr(0, 2) == u"./") {
    start = 2;
  }
  size_t levels = 0;
  while (reference.substr(start, 3) == u"../") {
    start += 3;
    ++levels;
  }
  if (start >= reference.size() || start == scan.tail || reference[start] == u'/' ||
      (scan.lastDotSegmentEnd != npos && scan.lastDotSegmentEnd >= start)) {
    return false;
  }
  const std::u16string_view path = whole.substr(base.originEnd, base.pathEnd - base.originEnd);
  const size_t lastSlash = path.rfind(u'/');
  std::u16string_view folder =
      lastSlash == 0 ? std::u16string_view() : path.substr(1, lastSlash - 1);
  for (; levels > 0 && !folder.empty(); --levels) {
    const size_t slash = folder.rfind(u'/');
    folder = slash == npos ? std::u16string_view() : folder.substr(0, slash);
  }
  const std::u16string_view rest = reference.substr(start);
  out.reserve(origin.size() + folder.size() + 2 + rest.size());
  out.assign(origin);
  out += u'/';
  if (!folder.empty()) {
    out.append(folder);
    out += u'/';
  }
  out.append(rest);
  return true;
}

// The resolution by libcurl's URL API.
std::u16string ResolveByLibrary(const ParsedBase* base, const std::u16string& tidy) {
  if (base == nullptr) {
    return tidy;
  }
  UrlHandle url(curl_url_dup(base->url.get()));
  if (!url) {
    return tidy;
  }
  const std::string written = ToUtf8(tidy);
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

}  // namespace

std::u16string ResolveUrlReference(std::u16string_view baseAddress, std::u16string_view reference) {
  const ParsedBase* base = BaseFor(baseAddress);
  const std::u16string_view trimmed = Trimmed(reference);
  std::u16string resolved;
  // A reference with a tab or line break inside is no plain one (ResolvePlain).
  if (base != nullptr && base->plain && ResolvePlain(*base, trimmed, resolved)) {
    return resolved;
  }
  return ResolveByLibrary(base, Tidy(trimmed));
}

std::u16string ResolveUrlReferenceByLibrary(std::u16string_view baseAddress,
                                            std::u16string_view reference) {
  return ResolveByLibrary(BaseFor(baseAddress), Tidy(reference));
}

bool ResolvePlainUrlReference(std::u16string_view baseAddress, std::u16string_view reference,
                              std::u16string& resolved) {
  const ParsedBase* base = BaseFor(baseAddress);
  return base != nullptr && base->plain && ResolvePlain(*base, Tidy(reference), resolved);
}

}  // namespace tarnwick
