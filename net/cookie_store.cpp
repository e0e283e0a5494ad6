/*
 * Keeps a set of cookies in memory, fills it from cookies.txt lines and Set-Cookie headers, builds
 * the Cookie header for an address, and shares the set with a cookies.txt file. Addresses and
 * cookie text are parsed by free functions that touch no store state; the store then works under
 * mutex_, which callers of the methods ending in "Locked" must hold. Load remembers the file's
 * cookies in synced_, and every insert, replacement and removal is stamped, so Save can work out
 * what changed here, merge that into what the file holds by then, and hand the result to
 * AdoptLocked as the store's new content. The cookie limits are applied at each insert and again
 * whenever a whole set is taken over.
 */
#include "net/cookie_store.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <libpsl.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_map>

#include "net/cookie_jar_file.h"
#include "net/fetch_outcome.h"
#include "net/plain_address.h"
#include "text/ascii.h"
#include "text/file_io.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An expiry of 0 means the cookie has none. The second of the expiry itself already counts as
// expired: expires 1000 at now 1000 gives true.
bool Expired(const Cookie& cookie, int64_t now) {
  return cookie.expires != 0 && cookie.expires <= now;
}

// Compares the fields that ToNetscapeLine writes. sameSite is left out because the line does not
// carry it; comparing it would make a cookie read back from the file look changed to ChangesLocked
// and Save.
bool SameCookie(const Cookie& a, const Cookie& b) {
  return std::tie(a.domain, a.includeSubdomains, a.path, a.secure, a.httpOnly, a.expires, a.name,
                  a.value) == std::tie(b.domain, b.includeSubdomains, b.path, b.secure, b.httpOnly,
                                       b.expires, b.name, b.value);
}

// Which cookies (given by their sites, oldest first) the limits drop: beyond
// kMaxCookiesPerSite of one site its oldest, then, beyond kMaxCookies in all, the oldest of the
// site that has the most, one at a time.
std::vector<bool> OverLimit(const std::vector<std::string>& sites) {
  // The result runs parallel to sites, so its indexes double as ages: a smaller index is an older
  // cookie. The keys of bySite are views into sites, which must therefore outlive the map.
  std::vector<bool> drop(sites.size(), false);
  std::unordered_map<std::string_view, std::vector<std::size_t>> bySite;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    bySite[sites[i]].push_back(i);
  }
  // What is left of one site after the limit per site. count is how many cookies it still has and
  // next indexes members, so next only moves towards newer cookies.
  struct Left {
    std::size_t count;
    std::size_t next;  // its oldest cookie still kept
    const std::vector<std::size_t>* members;
  };
  std::vector<Left> left;
  left.reserve(bySite.size());
  std::size_t kept = 0;
  for (const auto& [site, members] : bySite) {
    // With a limit of 3 and members {0, 2, 5, 7, 9}, over is 2: cookies 0 and 2 are dropped, count
    // becomes 3 and next becomes 2, which points at cookie 5.
    const std::size_t over = members.size() > CookieStore::kMaxCookiesPerSite
                                 ? members.size() - CookieStore::kMaxCookiesPerSite
                                 : 0;
    for (std::size_t j = 0; j < over; ++j) {
      drop[members[j]] = true;
    }
    left.push_back({members.size() - over, over, &members});
    kept += members.size() - over;
  }
  if (kept <= CookieStore::kMaxCookies) {
    return drop;
  }
  // The site with the most cookies first; of equal ones, the one with the older oldest cookie.
  const auto fewer = [](const Left* a, const Left* b) {
    if (a->count != b->count) {
      return a->count < b->count;
    }
    return (*a->members)[a->next] > (*b->members)[b->next];
  };
  // The queue holds pointers into left, so left must not grow from here on. Sites with no cookies
  // stay out, since the comparison reads members at next, which would be past the end for them.
  std::priority_queue<Left*, std::vector<Left*>, decltype(fewer)> fullest(fewer);
  for (Left& site : left) {
    if (site.count > 0) {
      fullest.push(&site);
    }
  }
  // kept is the sum of the counts, so while it is above the limit some site still has a cookie and
  // the queue is not empty. The site is taken out before its count and next change and put back
  // after, because changing an element inside the heap would break its order.
  while (kept > CookieStore::kMaxCookies) {
    Left* site = fullest.top();
    fullest.pop();
    drop[(*site->members)[site->next]] = true;
    ++site->next;
    --site->count;
    --kept;
    if (site->count > 0) {
      fullest.push(site);
    }
  }
  return drop;
}

// Wall time rather than a steady clock, because the stamps made from it are compared with the
// file's modification time, which is also in nanoseconds since 1970.
int64_t WallClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Tabs, line breaks and other control bytes would break the line format (and the header).
bool CleanField(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// A domain a host can have, once the leading dot of a domain cookie is gone: a host name
// (letters, digits, "-", "_" and "."; ":", "[" and "]" of an IPv6 literal; bytes of a name not
// yet in ASCII form) that does not begin with ".". Anything else matches no host, and a "#" at
// the start would turn the line into a comment of cookies.txt.
bool HostLikeDomain(std::string_view domain) {
  if (domain.empty() || domain.front() == '.') {
    return false;
  }
  return std::all_of(domain.begin(), domain.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' || c == '[' ||
           c == ']';
  });
}

// The default path of a request path (RFC 6265 5.1.4).
std::string DefaultPathOf(std::string_view path) {
  const std::size_t lastSlash = path.rfind('/');
  if (!path.starts_with('/') || lastSlash == 0) {
    return "/";
  }
  return std::string(path.substr(0, lastSlash));
}

// The host is copied because inet_pton needs a terminated string, which a view does not promise.
bool IsIpv4Address(std::string_view host) {
  const std::string text(host);
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsIpAddress(std::string_view host) {
  return host.starts_with('[') || IsIpv4Address(host);
}

// Expects the host in lower case. The full address check after "127." keeps out a name such as
// "127.0.0.1.example.com", which is an ordinary host.
bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host.ends_with(".localhost") || host == "[::1]" ||
         (host.starts_with("127.") && IsIpv4Address(host));
}

// RFC 6265 5.1.3: host is domain, or a host name that ends in "." followed by domain.
bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) {
    return true;
  }
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !IsIpAddress(host);
}

// RFC 6265 5.1.4: the cookie path is the request path, or a start of it that ends in "/" or is
// followed by "/" there.
bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) {
    return true;
  }
  // A prefix that is not equal is shorter than the request path, so the index is in range. "/docs"
  // matches "/docs/x" but not "/docsets".
  return requestPath.starts_with(cookiePath) &&
         (cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/');
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The ASCII form of a host name (its labels as IDNA A-labels, UTS 46 non-transitional, as
// browsers make it), in lower case; the name in lower case when it is ASCII already or cannot be
// converted.
std::string AsciiHost(std::string_view host) {
  if (IsAscii(host)) {
    return LowerAscii(host);
  }
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) {
    return LowerAscii(host);
  }
  // The buffer size is a guess with room to spare; a name that still does not fit makes ICU report
  // a failure status, which ends in the lower-case fallback below.
  std::string ascii(host.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length =
      uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), ascii.data(),
                             static_cast<int32_t>(ascii.size()), &info, &status);
  uidna_close(idna);
  // ICU reports a name that breaks the IDNA rules in info.errors and not in status, so both have
  // to be checked.
  if (U_FAILURE(status) || info.errors != 0 || length <= 0 ||
      static_cast<std::size_t>(length) > ascii.size()) {
    return LowerAscii(host);
  }
  ascii.resize(static_cast<std::size_t>(length));
  return ascii;
}

}  // namespace

// Reads one line of seven tab-separated fields: domain, subdomain flag, path, secure flag, expiry,
// name, value. The result is built in a local and moved out at the end, so cookie is unchanged
// when false is returned.
bool ParseNetscapeLine(std::string_view line, Cookie& cookie) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  Cookie parsed;
  // This test has to come before the one for "#", or each HttpOnly cookie would be skipped as a
  // comment.
  if (line.starts_with(kHttpOnlyPrefix)) {
    parsed.httpOnly = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  } else if (line.empty() || line.front() == '#') {
    return false;
  }
  std::vector<std::string_view> fields;
  // At most six tabs are split off, so whatever follows the sixth becomes the value, further tabs
  // included. Such a value then fails CleanField, which is how a line with extra fields is
  // refused. A line with five tabs gives six fields and gets an empty value.
  while (fields.size() < 6) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      break;
    }
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);  // the value (may hold no tab-free text at all)
  if (fields.size() == 6) {
    fields.push_back({});  // "name" with no value field
  }
  if (fields.size() != 7) {
    return false;
  }
  // One leading dot is dropped and has no say in the scope; the second field decides that. A
  // second dot makes HostLikeDomain refuse the line.
  std::string_view domain = fields[0];
  if (domain.starts_with('.')) {
    domain.remove_prefix(1);
  }
  const std::string_view path = fields[2];
  if (!HostLikeDomain(domain) || !path.starts_with('/')) {
    return false;
  }
  parsed.domain = LowerAscii(domain);
  // A domain cookie of a public suffix would go to every site below it: it is the host's own.
  parsed.includeSubdomains = fields[1] == "TRUE" && !IsPublicSuffix(parsed.domain);
  parsed.path = std::string(path);
  parsed.secure = fields[3] == "TRUE";
  const std::string_view expires = fields[4];
  const auto [end, error] =
      std::from_chars(expires.data(), expires.data() + expires.size(), parsed.expires);
  // The whole field must be a number of zero or more: an empty field, "12x", "-1" and a number too
  // large for expires are all refused.
  if (error != std::errc() || end != expires.data() + expires.size() || parsed.expires < 0) {
    return false;
  }
  parsed.name = std::string(fields[5]);
  parsed.value = std::string(fields[6]);
  if (!CleanField(parsed.path) || !CleanField(parsed.name) || !CleanField(parsed.value)) {
    return false;
  }
  cookie = std::move(parsed);
  return true;
}

// Writes the form that ParseNetscapeLine reads. The fields are not checked or escaped here, so a
// tab or line break in one has to be kept out beforehand.
std::string ToNetscapeLine(const Cookie& cookie) {
  std::string line;
  if (cookie.httpOnly) {
    line += kHttpOnlyPrefix;
  }
  if (cookie.includeSubdomains) {
    line += '.';
  }
  line += cookie.domain;
  line += cookie.includeSubdomains ? "\tTRUE\t" : "\tFALSE\t";
  line += cookie.path;
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  line += std::to_string(cookie.expires);
  line += '\t';
  line += cookie.name;
  line += '\t';
  line += cookie.value;
  return line;
}

std::string DefaultCookiePath(std::string_view url) {
  std::string_view path;
  const std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    const std::size_t start = url.find_first_of("/?#", scheme + 3);
    if (start != std::string_view::npos && url[start] == '/') {
      // Without a query or fragment the search gives npos, and npos minus start is still a length
      // beyond the end, which substr cuts to the rest of the address.
      path = url.substr(start, url.find_first_of("?#", start) - start);
    }
  }
  return DefaultPathOf(path);
}

namespace {

// The address read without libcurl when it is plain: "http://" or "https://", an ordinary
// authority (net/plain_address.h), a path of printable ASCII with no "." or ".." segment, and
// any query and fragment of printable ASCII; false, parts unchanged, for any other.
bool ParsePlainCookieUrl(std::string_view url, CookieUrl& parts) {
  size_t authorityStart = 0;
  if (url.starts_with("http://")) {
    authorityStart = 7;
  } else if (url.starts_with("https://")) {
    authorityStart = 8;
  } else {
    return false;
  }
  size_t pathStart = authorityStart;
  while (pathStart < url.size() && url[pathStart] != '/' && url[pathStart] != '?' &&
         url[pathStart] != '#') {
    ++pathStart;
  }
  const std::string_view authority = url.substr(authorityStart, pathStart - authorityStart);
  if (!net_internal::IsOrdinaryAuthority(authority)) {
    return false;
  }
  // pathEnd equal to the address size means no "?" or "#" has been met yet. Once one is met the
  // loop goes on just to check that the remaining bytes are printable.
  size_t pathEnd = url.size();
  size_t segmentStart = pathStart;
  for (size_t i = pathStart; i < url.size(); ++i) {
    const char c = url[i];
    // The two tests cover bytes from 0x80 up whether char is signed (they are negative, so below a
    // space) or unsigned (they are above 0x7F).
    if (c <= ' ' || c >= 0x7F) {
      return false;
    }
    if (pathEnd != url.size()) {
      continue;
    }
    const bool ends = c == '?' || c == '#';
    if (c == '/' || ends) {
      // The segment is the text since the last slash. In "/a/../b" the third slash closes "..",
      // and the address is left to the library, which resolves such segments.
      const std::string_view segment = url.substr(segmentStart, i - segmentStart);
      if (segment == "." || segment == "..") {
        return false;
      }
      segmentStart = i + 1;
    }
    if (ends) {
      pathEnd = i;
    }
  }
  // A path that runs to the end of the address has a last segment that no character closed in the
  // loop, such as the ".." of "/a/..".
  if (pathEnd == url.size() && pathStart < url.size()) {
    const std::string_view segment = url.substr(segmentStart);
    if (segment == "." || segment == "..") {
      return false;
    }
  }
  // parts is written from here on, after the last check that can fail. The port is cut off, as
  // cookies are not kept apart by port.
  const std::string_view host = authority.substr(0, authority.find(':'));
  parts.host.resize(host.size());
  for (size_t i = 0; i < host.size(); ++i) {
    parts.host[i] = LowerAscii(host[i]);
  }
  if (pathEnd > pathStart) {
    parts.path.assign(url.substr(pathStart, pathEnd - pathStart));
  } else {
    parts.path.assign("/");
  }
  parts.secure = authorityStart == 8 || IsLoopbackHost(parts.host);
  return true;
}

}  // namespace

// The library is asked only when the quick reading refuses the address, and parts is still
// untouched at that point. If both refuse, it stays as the caller passed it.
bool ParseCookieUrl(std::string_view url, CookieUrl& parts) {
  return ParsePlainCookieUrl(url, parts) || ParseCookieUrlByLibrary(url, parts);
}

// Parses with libcurl's URL interface, which also handles addresses the plain reader leaves alone.
// No flags are given, so an address without a scheme is refused instead of being guessed at.
bool ParseCookieUrlByLibrary(std::string_view url, CookieUrl& parts) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    return false;
  }
  const std::string text(url);
  char* scheme = nullptr;
  char* host = nullptr;
  char* path = nullptr;
  // The chain stops at the first failure and the strings not reached stay null, which curl_free
  // accepts. All of them are released below on success and failure alike.
  bool good = curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_PATH, &path, 0) == CURLUE_OK;
  if (good) {
    // name and the C strings belong to libcurl until they are freed below, so host and path are
    // copied into parts before that.
    const std::string_view name(scheme);
    good = (name == "http" || name == "https") && host[0] != '\0';
    if (good) {
      parts.host = AsciiHost(host);
      parts.path = path[0] == '/' ? std::string(path) : "/";
      parts.secure = name == "https" || IsLoopbackHost(parts.host);
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(path);
  curl_url_cleanup(parsed);
  return good;
}

bool IsPublicSuffix(std::string_view domain) {
  // An address such as "[::1]" has no dot, so the rule for names of one label would wrongly make
  // it a suffix.
  if (domain.empty() || IsIpAddress(domain)) {
    return false;
  }
  const std::string name = LowerAscii(domain);
  const psl_ctx_t* list = psl_builtin();
  if (list == nullptr) {
    return name.find('.') == std::string::npos;  // the list's default rule
  }
  return psl_is_public_suffix2(list, name.c_str(), PSL_TYPE_ANY) != 0;
}

std::string CookieSite(std::string_view domain) {
  std::string name = LowerAscii(domain);
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool address = name.find_first_of(":[]") != std::string::npos ||
                       std::all_of(name.begin(), name.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  if (!ascii || address) {
    return name;
  }
  const psl_ctx_t* list = psl_builtin();
  const char* site = list == nullptr ? nullptr : psl_registrable_domain(list, name.c_str());
  return site != nullptr ? std::string(site) : name;
}

// includeSubdomains is not part of the key, so a host's own cookie and a domain cookie with the
// same domain, path and name replace each other.
CookieStore::Key CookieStore::KeyOf(const Cookie& cookie) {
  return {cookie.domain, cookie.path, cookie.name};
}

// Stamps strictly increase even when the clock stands still or is set back: with lastStamp_ 1000
// and a clock of 900 the next one is 1001. AdoptLocked relies on this to tell changes made after a
// save began from earlier ones.
int64_t CookieStore::StampLocked() {
  lastStamp_ = std::max(WallClockNs(), lastStamp_ + 1);
  return lastStamp_;
}

// The key must not be in cookies_ yet: the site's count goes up whether or not insert_or_assign
// replaces something. AddLocked looks the key up first, and AdoptLocked starts from an empty map.
void CookieStore::InsertLocked(Key key, const Cookie& cookie, uint64_t created, int64_t changed) {
  std::string site = CookieSite(cookie.domain);
  ++siteCounts_[site];
  // A cookie that is back is no longer a removal to carry into the file.
  removed_.erase(key);
  cookies_.insert_or_assign(std::move(key), Entry{cookie, std::move(site), created, changed});
}

// Removes one cookie and keeps the site counts in step, dropping a count that reaches zero. With
// change set, the removal is stamped if the file had the cookie; one that was not in the file
// leaves nothing to undo there.
void CookieStore::EraseLocked(CookieMap::iterator it, bool change) {
  const auto count = siteCounts_.find(it->second.site);
  if (count != siteCounts_.end() && --count->second == 0) {
    siteCounts_.erase(count);
  }
  if (change && synced_.count(it->first) > 0) {
    removed_[it->first] = StampLocked();
  }
  cookies_.erase(it);
}

// Makes space for one more cookie of site, so it must run before each insert. It drops one live
// cookie at most per limit, which is enough because AddLocked inserts one at a time.
void CookieStore::MakeRoomLocked(const std::string& site) {
  const auto full = [&] {
    const auto count = siteCounts_.find(site);
    return (count != siteCounts_.end() && count->second >= kMaxCookiesPerSite) ||
           cookies_.size() >= kMaxCookies;
  };
  if (!full()) {
    return;
  }
  // Expired cookies go first; that is no change of the file's cookies.
  const int64_t now = NowSeconds();
  for (auto it = cookies_.begin(); it != cookies_.end();) {
    // The next position is taken first, since erasing makes it invalid.
    auto next = std::next(it);
    if (Expired(it->second.cookie, now)) {
      EraseLocked(it, false);
    }
    it = next;
  }
  // Drops the site's cookie with the lowest creation number. It counts as a change, so the next
  // Save takes it out of the file too, and dropped_ records it for the result of a later Load or
  // Save.
  const auto evictOldest = [this](const std::string& of) {
    auto oldest = cookies_.end();
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
      if (it->second.site == of &&
          (oldest == cookies_.end() || it->second.created < oldest->second.created)) {
        oldest = it;
      }
    }
    if (oldest != cookies_.end()) {
      EraseLocked(oldest, true);
      ++dropped_;
    }
  };
  // The count is looked up afresh because clearing expired cookies may have lowered it or removed
  // the site's entry.
  const auto count = siteCounts_.find(site);
  if (count != siteCounts_.end() && count->second >= kMaxCookiesPerSite) {
    evictOldest(site);
  }
  // A cookie dropped for the site limit has already lowered the total, so this step runs only if
  // the total is still at its limit. It takes from the site with the most cookies, which may be
  // another one than site.
  if (cookies_.size() >= kMaxCookies && !siteCounts_.empty()) {
    const auto fullest =
        std::max_element(siteCounts_.begin(), siteCounts_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    evictOldest(std::string(fullest->first));
  }
}

// Takes one cookie in. An expired one deletes the cookie with its key, which is how a server
// removes a cookie; a known key is replaced in place and needs no room; a new key may first push
// out older cookies.
void CookieStore::AddLocked(const Cookie& cookie, int64_t now) {
  Key key = KeyOf(cookie);
  const auto it = cookies_.find(key);
  if (Expired(cookie, now)) {
    if (it != cookies_.end()) {
      EraseLocked(it, true);
    }
    return;
  }
  if (it != cookies_.end()) {
    it->second.cookie = cookie;  // a replaced cookie keeps its creation (and site: same domain)
    it->second.changed = StampLocked();
    return;
  }
  MakeRoomLocked(CookieSite(cookie.domain));
  InsertLocked(std::move(key), cookie, ++lastCreated_, StampLocked());
}

// A cookie whose line form does not parse, for example one with a tab in its value, is dropped
// without a word. sameSite does not survive the trip through the line.
void CookieStore::Add(const Cookie& cookie) {
  // Normalise through the line form, so a cookie added here looks like one read from a file.
  Cookie clean;
  if (!ParseNetscapeLine(ToNetscapeLine(cookie), clean)) {
    return;
  }
  std::lock_guard lock(mutex_);
  AddLocked(clean, NowSeconds());
}

bool CookieStore::AddLine(std::string_view netscapeLine) {
  Cookie cookie;
  if (!ParseNetscapeLine(netscapeLine, cookie)) {
    return false;
  }
  std::lock_guard lock(mutex_);
  AddLocked(cookie, NowSeconds());
  return true;
}

void CookieStore::Clear() {
  std::lock_guard lock(mutex_);
  // Goes through EraseLocked instead of emptying the map, so that each cookie known from the file
  // is recorded as removed and the next Save takes it out there.
  while (!cookies_.empty()) {
    EraseLocked(cookies_.begin(), true);
  }
}

std::vector<Cookie> CookieStore::Cookies() const {
  const int64_t now = NowSeconds();
  // These pointers lead into cookies_, so the sorting and copying below have to finish before the
  // lock is released.
  std::vector<const Entry*> live;
  std::vector<Cookie> out;
  std::lock_guard lock(mutex_);
  live.reserve(cookies_.size());
  for (const auto& [key, entry] : cookies_) {
    if (!Expired(entry.cookie, now)) {
      live.push_back(&entry);
    }
  }
  std::sort(live.begin(), live.end(),
            [](const Entry* a, const Entry* b) { return a->created < b->created; });
  out.reserve(live.size());
  for (const Entry* entry : live) {
    out.push_back(entry->cookie);
  }
  return out;
}

std::vector<std::string> CookieStore::Lines() const {
  std::vector<std::string> lines;
  for (const Cookie& cookie : Cookies()) {
    lines.push_back(ToNetscapeLine(cookie));
  }
  return lines;
}

// True when a cookie would hide or stand in for a live secure cookie of the same name. Domains are
// compared both ways, as either may lie below the other. With a secure cookie at "/shop", a new
// one at "/shop/cart" is caught, while one at "/" is not.
bool CookieStore::ShadowsSecureLocked(const Cookie& cookie) const {
  const int64_t now = NowSeconds();
  for (const auto& [key, entry] : cookies_) {
    const Cookie& kept = entry.cookie;
    if (kept.secure && kept.name == cookie.name && !Expired(kept, now) &&
        (DomainMatches(kept.domain, cookie.domain) || DomainMatches(cookie.domain, kept.domain)) &&
        PathMatches(cookie.path, kept.path)) {
      return true;
    }
  }
  return false;
}

// Applies the rules for what a response may set, then stores the cookie. True means the header was
// accepted, not that a cookie is now kept: one with a past expiry removes the stored cookie and
// gives true as well.
bool CookieStore::AddFromResponse(const CookieUrl& url, std::string_view setCookie) {
  const int64_t now = NowSeconds();
  SetCookieHeader header;
  if (url.host.empty() || !ParseSetCookie(setCookie, now, header)) {
    return false;
  }
  Cookie cookie;
  cookie.name = std::move(header.name);
  cookie.value = std::move(header.value);
  cookie.expires = header.expires;
  cookie.secure = header.secure;
  cookie.httpOnly = header.httpOnly;
  cookie.sameSite = header.sameSite;
  std::string domain = header.domain.value_or(std::string());
  if (!IsAscii(domain)) {
    return false;
  }
  // With a domain of "com", a response from "shop.com" is refused, since the cookie would reach
  // every site below it. When the host itself is the suffix, as with "localhost", the cookie is
  // kept for that host alone.
  if (!domain.empty() && IsPublicSuffix(domain)) {
    if (domain != url.host) {
      return false;
    }
    domain.clear();  // the public suffix's own host: a cookie of that host only
  }
  const bool hostOnly = domain.empty();
  if (hostOnly) {
    // Without a domain the cookie belongs to the exact host. With one, the host must be that
    // domain or lie below it: "a.shop.example" may set "shop.example" but not "b.shop.example".
    cookie.domain = url.host;
  } else if (DomainMatches(url.host, domain)) {
    cookie.domain = std::move(domain);
    cookie.includeSubdomains = !IsIpAddress(url.host);  // an address has nothing below it
  } else {
    return false;
  }
  cookie.path = header.path && !header.path->empty() ? *header.path : DefaultPathOf(url.path);
  // url.secure is also true for loopback hosts over plain http, so those may set secure cookies.
  if (cookie.secure && !url.secure) {
    return false;
  }
  if (StartsWithNoCase(cookie.name, "__secure-") && !cookie.secure) {
    return false;
  }
  // This prefix promises a secure cookie bound to one host and the whole site, so the path has to
  // be given in the header; a default path that happens to be "/" is not enough.
  if (StartsWithNoCase(cookie.name, "__host-") &&
      (!cookie.secure || !hostOnly || !header.path || cookie.path != "/")) {
    return false;
  }
  if (!HostLikeDomain(cookie.domain) || !CleanField(cookie.path) || !CleanField(cookie.name) ||
      !CleanField(cookie.value)) {
    return false;  // a tab would break the cookies.txt line
  }
  std::lock_guard lock(mutex_);
  // Checked under the same lock as the insert, so no other thread can add a secure cookie in
  // between.
  if (!cookie.secure && !url.secure && ShadowsSecureLocked(cookie)) {
    return false;
  }
  AddLocked(cookie, now);
  return true;
}

bool CookieStore::AddFromResponse(std::string_view url, std::string_view setCookie) {
  CookieUrl parts;
  return ParseCookieUrl(url, parts) && AddFromResponse(parts, setCookie);
}

std::string CookieStore::CookieHeaderFor(const CookieUrl& url) const {
  std::string header;
  if (url.host.empty()) {
    return header;
  }
  const int64_t now = NowSeconds();
  // Holds pointers into cookies_, so the lock stays held until the header text is complete.
  std::vector<const Entry*> sent;
  std::lock_guard lock(mutex_);
  // The cookies of one domain lie together in the map: the host's own, then those of each
  // domain above it that include subdomains.
  const auto collect = [&](std::string_view domain, bool ownHost) {
    // Empty path and name sort before all others, so this is the first possible key of the domain.
    // The views allow the lookup without building three strings.
    const KeyOrder::View first(domain, std::string_view(), std::string_view());
    for (auto it = cookies_.lower_bound(first);
         it != cookies_.end() && std::get<0>(it->first) == domain; ++it) {
      const Cookie& cookie = it->second.cookie;
      if ((ownHost || cookie.includeSubdomains) && (!cookie.secure || url.secure) &&
          !Expired(cookie, now) && PathMatches(url.path, cookie.path)) {
        sent.push_back(&it->second);
      }
    }
  };
  const std::string_view host = url.host;
  collect(host, true);
  if (!IsIpAddress(host)) {
    // For "a.b.example" this collects from "b.example" and then "example". An address has no
    // domains above it, so it is left with its own cookies.
    for (std::size_t dot = host.find('.'); dot != std::string_view::npos;
         dot = host.find('.', dot + 1)) {
      collect(host.substr(dot + 1), false);
    }
  }
  // Longer paths go first and, at equal length, older cookies, so the more specific of two cookies
  // with one name comes first.
  std::sort(sent.begin(), sent.end(), [](const Entry* a, const Entry* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) {
      return a->cookie.path.size() > b->cookie.path.size();
    }
    return a->created < b->created;
  });
  for (const Entry* entry : sent) {
    if (!header.empty()) {
      header += "; ";
    }
    // A cookie without a name is sent as its bare value, with no "=".
    if (!entry->cookie.name.empty()) {
      header += entry->cookie.name;
      header += '=';
    }
    header += entry->cookie.value;
  }
  return header;
}

std::string CookieStore::CookieHeaderFor(std::string_view url) const {
  CookieUrl parts;
  return ParseCookieUrl(url, parts) ? CookieHeaderFor(parts) : std::string();
}
CookieFileResult CookieStore::Load(const std::u16string& path) {
  CookieFileResult result;
  std::string file;
  if (!ToFsPath(path, file)) {
    result.reason = SystemErrorText(ENOENT);
    return result;
  }
  const std::string target = CookieFileTarget(file);
  CookieFileContent content;
  const CookieFileRead read = ReadCookieFile(target, content, result.reason);
  // A missing file is no failure here: loading goes on with no cookies, and the path still becomes
  // the file the store is synced with.
  if (read == CookieFileRead::kFailed) {
    return result;
  }
  const int64_t now = NowSeconds();
  std::vector<Cookie> taken;  // oldest first
  std::vector<std::string> sites;
  // The file lists the newest first. Walking it backwards gives the oldest the lowest creation
  // number, and the order OverLimit expects.
  for (auto it = content.cookies.rbegin(); it != content.cookies.rend(); ++it) {
    if (!Expired(*it, now)) {
      sites.push_back(CookieSite(it->domain));
      taken.push_back(std::move(*it));
    }
  }
  content.cookies = {};
  const std::vector<bool> drop = OverLimit(sites);

  std::lock_guard lock(mutex_);
  // From here the store is compared with this file instead of an earlier one. Cookies already in
  // the store stay, unless a cookie of the file has the same key or the limits push them out.
  syncedFile_ = target;
  synced_.clear();
  removed_.clear();
  dropped_ = 0;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (drop[i]) {
      ++result.overLimit;
      continue;
    }
    // synced_ keeps the file's version even if a later cookie of this loop pushes it out of the
    // store, so Save sees that as a removal.
    synced_.insert_or_assign(KeyOf(taken[i]), taken[i]);
    AddLocked(taken[i], now);
    ++result.cookies;
  }
  // AddLocked has stamped these cookies as new changes. Zero is below every stamp, so if they are
  // later saved into another file that holds the same key differently, that file's cookie wins.
  for (const auto& [key, cookie] : synced_) {
    const auto it = cookies_.find(key);
    if (it != cookies_.end()) {
      it->second.changed = 0;  // as in the file
    }
  }
  // Remembered so that Save rewrites the oversized file even without other changes, and does not
  // report the same cookies twice.
  fileDropped_ = result.overLimit;
  result.overLimit += dropped_;  // cookies of the store that made room
  dropped_ = 0;
  result.unreadLines = content.unreadLines;
  result.state = read == CookieFileRead::kRead ? CookieFileResult::State::kDone
                                               : CookieFileResult::State::kMissing;
  return result;
}

// Lists how the store differs from what the file last held. For the synced file, those are the
// cookies that differ from synced_ and the ones that are gone. For another file there is no base,
// so every cookie is listed and no removal.
std::vector<CookieStore::Change> CookieStore::ChangesLocked(const std::string& file) const {
  std::vector<Change> changes;
  const bool same = file == syncedFile_;
  for (const auto& [key, entry] : cookies_) {
    const Cookie* base = nullptr;
    if (same) {
      const auto it = synced_.find(key);
      base = it == synced_.end() ? nullptr : &it->second;
    }
    // Compares content and not stamps, so a cookie changed and then changed back is no change.
    if (base != nullptr && SameCookie(*base, entry.cookie)) {
      continue;
    }
    changes.push_back({key, base == nullptr ? std::nullopt : std::optional<Cookie>(*base),
                       entry.cookie, entry.created, entry.changed});
  }
  if (same) {
    for (const auto& [key, cookie] : synced_) {
      if (cookies_.count(key) == 0) {
        const auto removed = removed_.find(key);
        // A cookie cleared out as expired has no entry in removed_; it gets the latest stamp given
        // so far.
        changes.push_back({key, cookie, std::nullopt, 0,
                           removed == removed_.end() ? lastStamp_ : removed->second});
      }
    }
  }
  return changes;
}

// Makes the store equal to the file just written, except for what other threads changed during the
// writing. saved must be oldest first, as creation numbers are handed out in that order. With
// stamp 100, a cookie set at 105 is carried over, while one last changed at 90 stays only if saved
// has it.
void CookieStore::AdoptLocked(const std::string& file, const std::vector<Cookie>& saved,
                              int64_t stamp) {
  std::map<Key, Entry> changedSince;
  for (auto& [key, entry] : cookies_) {
    if (entry.changed > stamp) {
      changedSince.emplace(key, std::move(entry));
    }
  }
  std::map<Key, int64_t> removedSince;
  for (const auto& [key, when] : removed_) {
    if (when > stamp) {
      removedSince.emplace(key, when);
    }
  }
  cookies_.clear();
  siteCounts_.clear();
  synced_.clear();
  removed_.clear();
  syncedFile_ = file;
  fileDropped_ = 0;
  for (const Cookie& cookie : saved) {
    Key key = KeyOf(cookie);
    // synced_ takes the file's version even where a newer change or removal wins in the store, so
    // that the next Save finds the difference.
    synced_.emplace(key, cookie);
    if (removedSince.count(key) > 0) {
      continue;
    }
    const auto mine = changedSince.find(key);
    if (mine != changedSince.end()) {
      InsertLocked(std::move(key), mine->second.cookie, ++lastCreated_, mine->second.changed);
      changedSince.erase(mine);
    } else {
      InsertLocked(std::move(key), cookie, ++lastCreated_, 0);
    }
  }
  for (auto& [key, entry] : changedSince) {  // new while the file was written
    InsertLocked(key, entry.cookie, ++lastCreated_, entry.changed);
  }
  // Runs once synced_ is complete: the removal of a cookie the file does not have needs no record.
  for (const auto& [key, when] : removedSince) {
    if (synced_.count(key) > 0) {
      removed_.emplace(key, when);
    }
  }
  // What changed meanwhile may go beyond the limits.
  std::vector<CookieMap::iterator> order;
  std::vector<std::string> sites;
  for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
    order.push_back(it);
  }
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a->second.created < b->second.created; });
  for (const auto& it : order) {
    sites.push_back(it->second.site);
  }
  const std::vector<bool> drop = OverLimit(sites);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (drop[i]) {
      EraseLocked(order[i], true);
      ++dropped_;
    }
  }
}

// Merges this store's changes into the file as it is now, which another process may have written
// since Load. mutex_ is held for the snapshot at the start and for the adoption at the end, but
// not while waiting for the file, so cookies stay usable meanwhile.
CookieFileResult CookieStore::Save(const std::u16string& path) {
  CookieFileResult result;
  std::string file;
  if (!ToFsPath(path, file) || file.back() == '/') {
    result.reason = SystemErrorText(EISDIR);
    return result;
  }
  const std::string target = CookieFileTarget(file);
  std::vector<Change> changes;
  int64_t stamp = 0;
  std::size_t dropped = 0;
  std::size_t fileDropped = 0;
  {
    std::lock_guard lock(mutex_);
    changes = ChangesLocked(target);
    // Taken under the same lock as the list, so later changes have a higher stamp. It has to
    // follow ChangesLocked, which gives lastStamp_ to removals without a record; a fresh stamp
    // would make those look newer than they are.
    stamp = StampLocked();
    dropped = dropped_;
    fileDropped = target == syncedFile_ ? fileDropped_ : 0;
  }
  // Cookies that Load dropped are still in the file, so it is rewritten even when nothing else
  // changed.
  if (changes.empty() && fileDropped == 0) {
    result.state = CookieFileResult::State::kDone;  // the file is left as it is
    return result;
  }

  // The file stays locked until this function returns, so no other process using the same lock can
  // write between the read and the replacement.
  LockedCookieFile locked;
  if (!locked.Open(target, result.reason)) {
    return result;
  }
  CookieFileContent disk;
  if (locked.Read(disk, result.reason) == CookieFileRead::kFailed) {
    return result;
  }
  const int64_t fileChanged = locked.ModifiedNs();
  // The file's cookies, oldest first, and where those this store changed are among them.
  constexpr std::size_t kNotInFile = SIZE_MAX;
  std::map<Key, std::size_t, std::less<>> places;
  for (const Change& change : changes) {
    places.emplace(change.key, kNotInFile);
  }
  std::vector<std::optional<Cookie>> merged;
  merged.reserve(disk.cookies.size() + changes.size());
  for (auto it = disk.cookies.rbegin(); it != disk.cookies.rend(); ++it) {
    // The size before the push is the index this cookie will have in merged.
    const auto place = places.find(std::tie(it->domain, it->path, it->name));
    if (place != places.end()) {
      place->second = merged.size();
    }
    merged.emplace_back(std::move(*it));
  }
  disk.cookies = {};
  // New cookies go in as the newest, in the order they were made here.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change& a, const Change& b) { return a.created < b.created; });
  for (Change& change : changes) {
    std::size_t& place = places.find(change.key)->second;
    const Cookie* inFile = place != kNotInFile && merged[place] ? &*merged[place] : nullptr;
    // The file is as it was when it still holds the base, or holds nothing where there was no
    // base; then the change simply applies. Otherwise the later one wins. If the base was "1",
    // this store set "2" at 500 and the file now says "3", a file written at 800 keeps "3" and one
    // written at 400 gets "2". The time is that of the whole file, as single cookies have none
    // there.
    const bool fileAsItWas =
        change.base ? inFile != nullptr && SameCookie(*inFile, *change.base) : inFile == nullptr;
    if (!fileAsItWas && change.when <= fileChanged) {
      continue;  // changed in the file too, after the change here: the file's is newer
    }
    // A cookie found in the file is changed in place and keeps its age; a removal leaves an empty
    // slot, so the other indexes in places stay right. One not in the file is appended as the
    // newest, and a removal of it needs nothing.
    if (place != kNotInFile) {
      merged[place] = std::move(change.current);
    } else if (change.current) {
      place = merged.size();
      merged.push_back(std::move(change.current));
    }
  }
  const int64_t now = NowSeconds();
  std::vector<Cookie> live;
  std::vector<std::string> sites;
  for (std::optional<Cookie>& cookie : merged) {
    if (cookie && !Expired(*cookie, now)) {
      sites.push_back(CookieSite(cookie->domain));
      live.push_back(std::move(*cookie));
    }
  }
  // File and store may each be within the limits and still exceed them together.
  const std::vector<bool> drop = OverLimit(sites);
  std::vector<Cookie> newestFirst;
  newestFirst.reserve(live.size());
  std::size_t limited = 0;
  // Counts down from the last index to 0, turning oldest first into the newest first that
  // CookieFileText expects.
  for (std::size_t i = live.size(); i-- > 0;) {
    if (drop[i]) {
      ++limited;
    } else {
      newestFirst.push_back(std::move(live[i]));
    }
  }
  // On failure the store is left alone, so its changes and drop counts are still there for the
  // next Save.
  if (!locked.Replace(CookieFileText(newestFirst, disk.keptLines), result.reason)) {
    return result;
  }
  result.state = CookieFileResult::State::kDone;
  result.written = true;
  result.cookies = newestFirst.size();
  result.unreadLines = disk.unreadLines;
  // Those Load dropped were told then.
  result.overLimit = (limited > fileDropped ? limited - fileDropped : 0) + dropped;
  std::reverse(newestFirst.begin(), newestFirst.end());
  std::lock_guard lock(mutex_);
  // Takes off just what this call reported, so cookies pushed out during the writing are left for
  // the next report. The minimum prevents a wrap below zero if a Load reset the count meanwhile.
  dropped_ -= std::min(dropped_, dropped);
  AdoptLocked(target, newestFirst, stamp);
  return result;
}

}  // namespace tarnwick
