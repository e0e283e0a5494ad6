#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "net/set_cookie.h"

namespace tarnwick {

// One cookie as a Netscape cookies.txt line describes it.
struct Cookie {
  std::string domain;              // host name, lower case, no leading dot; never empty
  bool includeSubdomains = false;  // also sent to every host below domain
  std::string path = "/";
  bool secure = false;  // sent over a secure connection only (see CookieUrl::secure)
  bool httpOnly = false;
  int64_t expires = 0;  // seconds since 1970-01-01 UTC; 0 = ends with the session
  std::string name;
  std::string value;
  // As the Set-Cookie header gave it; not part of cookies.txt (a loaded cookie has kUnset).
  SameSite sameSite = SameSite::kUnset;
};

// The cookie line of a cookies.txt file ("#HttpOnly_" prefix, seven tab-separated fields).
std::string ToNetscapeLine(const Cookie& cookie);
// Reads one cookies.txt line; false for comments, blank and malformed lines, and for a domain no
// host can have: after the one leading dot that marks a domain cookie is removed, it must be a
// host name (letters, digits, "-", "_", ".", the ":[]" of IPv6 literals, non-ASCII bytes) and may
// not begin with ".". A path must begin with "/". A domain cookie of a public suffix (".com",
// ".co.uk", ".github.io") is taken as a cookie of that host only, not of every site below it.
bool ParseNetscapeLine(std::string_view line, Cookie& cookie);

// The default path of a cookie set by a response to url (RFC 6265 5.1.4): the directory part of
// its path ("/a/b" for "http://h/a/b/c?q"), "/" when the path holds no more than one "/".
std::string DefaultCookiePath(std::string_view url);

// What the cookie rules need of a request's address.
struct CookieUrl {
  std::string host;  // lower case; an internationalised name in its ASCII (xn--) form; an IPv6
                     // address in brackets
  std::string path = "/";  // as sent: dot segments resolved, percent escapes kept
  // Secure cookies go with the request, and may be set by its response: https, or a loopback
  // host (localhost and names below it, 127.0.0.0/8, [::1]), as browsers count them.
  bool secure = false;
};

// Reads an absolute http or https address as the request to it is sent; false for anything
// else (the store then sends and takes no cookie). Also what the fetcher takes as an address it
// can fetch. A plain address (an ASCII host name or dotted quad with at most a port, a path of
// printable ASCII without "." or ".." segments) is read without libcurl's URL API, to exactly
// its result.
bool ParseCookieUrl(std::string_view url, CookieUrl& parts);
// The same by libcurl's URL API alone, for the tests that hold the two ways against each other.
bool ParseCookieUrlByLibrary(std::string_view url, CookieUrl& parts);

// The host is a domain that is a public suffix of the public suffix list ("com", "co.uk",
// "github.io", and by its default rule every name of one label, "localhost" too); false for an
// IP address.
bool IsPublicSuffix(std::string_view domain);

// The site a cookie counts toward for the limits of CookieStore: the registrable domain of its
// domain (one label below a public suffix, as the public suffix list gives it), or the domain
// itself for an IP address, a host the list gives none for ("localhost") and a name not in ASCII.
std::string CookieSite(std::string_view domain);

// How reading or saving a cookies.txt file went.
struct CookieFileResult {
  enum class State : uint8_t { kDone, kMissing, kFailed };
  State state = State::kFailed;
  std::u16string reason;        // kFailed: why, for the user
  std::size_t cookies = 0;      // taken from the file (Load), or the file holds now (Save)
  std::size_t unreadLines = 0;  // lines not taken as cookies; every save keeps them as they were
  std::size_t overLimit = 0;    // cookies dropped by the limits
  bool written = false;         // Save: the file was replaced (not when nothing had changed)

  bool Ok() const { return state != State::kFailed; }
};

// The cookies of one network session (NetworkSession::Cookies, net/network.h), which its requests
// carry and read: those set by responses (AddFromResponse) and those the login browser adds; the
// store alone decides which cookie goes with which request (CookieHeaderFor). Each cookie keeps
// the order of its creation, which decides the order of cookies of equal path length in a
// request; replacing a cookie keeps its place. Thread-safe; every member may be called from any
// thread at any time.
//
// A cookies.txt file may be shared with other processes (the window, tarnwick-cli runs) and
// other stores: Save merges what this store changed since it last read or wrote that file
// (cookies set, changed and removed here) into what the file holds then, so that no one's
// cookies are lost.
class CookieStore {
 public:
  CookieStore() = default;
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // Cookies kept at most, in all and of one site (CookieSite), as browsers keep them. A new
  // cookie beyond a limit takes the place of the oldest cookie of its site, or, for the limit in
  // all, of the oldest cookie of the site that has the most.
  static constexpr std::size_t kMaxCookies = 5000;
  static constexpr std::size_t kMaxCookiesPerSite = 180;

  // Adds (as the newest) or replaces the cookie with the same domain, path and name; an expired
  // cookie removes that one instead.
  void Add(const Cookie& cookie);
  // Add for a cookies.txt line; false when the line is not a cookie.
  bool AddLine(std::string_view netscapeLine);
  // Removes every cookie (a later Save removes them from the file too).
  void Clear();

  // The cookies not yet expired, oldest first.
  std::vector<Cookie> Cookies() const;
  // The same as cookies.txt lines, oldest first.
  std::vector<std::string> Lines() const;

  // Takes the cookie of one Set-Cookie header of a response to url (its value, after
  // "Set-Cookie:"), as RFC 6265 section 5.3 stores it: without a Domain attribute the cookie is
  // the host's only; a Domain must be the host or a domain above it and no public suffix (one
  // that is the host itself makes a cookie of that host only); without a Path attribute, or
  // with one that does not begin with "/", the path is the default path of url. It replaces the
  // cookie of the same domain, path and name and keeps its place; one that has expired removes
  // it. As browsers do (RFC 6265bis), it is ignored when it is Secure and url is not secure,
  // when it is not Secure, url is not secure and a Secure cookie of that name would be
  // overwritten or shadowed, when its name begins with "__Secure-" (any letter case) and it is
  // not Secure, or with "__Host-" and it is not Secure, not of the host only or its path is not
  // a "Path=/"; and when cookies.txt could not hold it (a tab in its name, value or path).
  // False when the header was ignored.
  bool AddFromResponse(const CookieUrl& url, std::string_view setCookie);
  bool AddFromResponse(std::string_view url, std::string_view setCookie);

  // The value of the Cookie header of a request to url (RFC 6265 section 5.4): every cookie not
  // expired whose domain is the host (or, for a domain cookie, a domain above it), whose path
  // matches the request's path ("/a" matches "/a", "/a/" and "/a/b", not "/ab"; "/a/" does not
  // match "/a") and that is not Secure unless url is secure; longer paths first, of equal
  // lengths the earlier created first; "name=value" joined by "; " (a cookie without a name
  // gives its value alone). Empty when no cookie goes.
  std::string CookieHeaderFor(const CookieUrl& url) const;
  std::string CookieHeaderFor(std::string_view url) const;

  // Adds the cookies of a cookies.txt file (UTF-8 path given as UTF-16 text; a symbolic link is
  // followed), the first line as the newest cookie (the order curl's cookie jar writes), within
  // the limits (overLimit says how many they dropped, the oldest of the fullest sites first).
  // kMissing for a file not there yet; kFailed, with the store unchanged, for one that cannot be
  // read, is larger than 16 MiB or is no cookies.txt.
  CookieFileResult Load(const std::u16string& path);
  // Writes the cookies to a cookies.txt file readable by the owner only (mode 0600), newest
  // first, session cookies included, under flock: reads the file, applies what this store
  // changed since it last read or wrote it (for another file: every cookie it holds), writes a
  // temporary file, renames it over the file (the target of a symbolic link, which stays) and
  // syncs the folder. Where the file's cookie was changed by someone else too, the newer change
  // wins: this store's when it was made after the file was last written. Lines of the file that
  // are not cookies are kept as they were; the limits apply to the merged cookies. Afterwards
  // the store holds what the file holds (and what changed here meanwhile). Nothing is written
  // when nothing changed. kFailed, with the file left as it was, when it cannot be read (as
  // Load), stays locked for 10 s, or cannot be written.
  CookieFileResult Save(const std::u16string& path);

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // domain, path, name
  struct Entry {
    Cookie cookie;
    std::string site;      // CookieSite(cookie.domain)
    uint64_t created = 0;  // creation order: larger is newer
    int64_t changed = 0;   // when it was last changed here (StampLocked); 0: as in the file
  };
  // One difference between the store and the file as it last read or wrote it.
  struct Change {
    Key key;
    std::optional<Cookie> base;     // the file's cookie then
    std::optional<Cookie> current;  // the store's now; none: removed here
    uint64_t created = 0;
    int64_t when = 0;
  };
  // Orders keys, and finds them by views of their texts too.
  struct KeyOrder {
    using is_transparent = void;
    using View = std::tuple<std::string_view, std::string_view, std::string_view>;
    static View ViewOf(const Key& key) {
      return {std::get<0>(key), std::get<1>(key), std::get<2>(key)};
    }
    static const View& ViewOf(const View& view) { return view; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return ViewOf(a) < ViewOf(b);
    }
  };
  using CookieMap = std::map<Key, Entry, KeyOrder>;
  static Key KeyOf(const Cookie& cookie);
  void AddLocked(const Cookie& cookie, int64_t now);
  void InsertLocked(Key key, const Cookie& cookie, uint64_t created, int64_t changed);
  // change: a removal of this store (a later Save removes it from the file), not an expiry.
  void EraseLocked(CookieMap::iterator it, bool change);
  // Makes room for one more cookie of site within the limits.
  void MakeRoomLocked(const std::string& site);
  // Nanoseconds since 1970, larger at every call.
  int64_t StampLocked();
  std::vector<Change> ChangesLocked(const std::string& file) const;
  // After a save: the store becomes the file's cookies (oldest first), but for what changed
  // after stamp.
  void AdoptLocked(const std::string& file, const std::vector<Cookie>& saved, int64_t stamp);

  // A Secure cookie of the name would be overwritten or shadowed by cookie (RFC 6265bis 5.7).
  bool ShadowsSecureLocked(const Cookie& cookie) const;

  mutable std::mutex mutex_;
  CookieMap cookies_;  // ordered by domain first: the cookies of one domain lie together
  std::map<std::string, std::size_t> siteCounts_;
  uint64_t lastCreated_ = 0;
  int64_t lastStamp_ = 0;
  // The file last read or written (CookieFileTarget) and its cookies then; the cookies of it
  // removed here since, and when.
  std::string syncedFile_;
  std::map<Key, Cookie> synced_;
  std::map<Key, int64_t> removed_;
  // Cookies the limits dropped from the store since; those Load dropped (the file holds them).
  std::size_t dropped_ = 0;
  std::size_t fileDropped_ = 0;
};

}  // namespace tarnwick
