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

namespace tarnwick {

// One cookie as a Netscape cookies.txt line describes it.
struct Cookie {
  std::string domain;              // host name, lower case, no leading dot; never empty
  bool includeSubdomains = false;  // also sent to every host below domain
  std::string path = "/";
  bool secure = false;  // sent over https only
  bool httpOnly = false;
  int64_t expires = 0;  // seconds since 1970-01-01 UTC; 0 = ends with the session
  std::string name;
  std::string value;
};

// The cookie line of a cookies.txt file ("#HttpOnly_" prefix, seven tab-separated fields).
std::string ToNetscapeLine(const Cookie& cookie);
// Reads one cookies.txt line; false for comments, blank and malformed lines, and for a domain no
// host can have: after the one leading dot that marks a domain cookie is removed, it must be a
// host name (letters, digits, "-", "_", ".", the ":[]" of IPv6 literals, non-ASCII bytes) and may
// not begin with ".". A path must begin with "/".
bool ParseNetscapeLine(std::string_view line, Cookie& cookie);

// The default path of a cookie set by a response to url (RFC 6265 5.1.4): the directory part of
// its path ("/a/b" for "http://h/a/b/c?q"), "/" when the path holds no more than one "/".
std::string DefaultCookiePath(std::string_view url);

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

  bool ok() const { return state != State::kFailed; }
};

// The cookies of one network session (NetworkSession::Cookies, net/network.h), which its requests
// carry and read: those set by responses and those the login browser adds. Each cookie keeps the
// order of its creation, which decides the order of cookies of equal path length in a request;
// replacing a cookie keeps its place. Thread-safe; every member may be called from any thread at
// any time.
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
  // Lines() of only the cookies a request to one of hosts could carry: those of the host itself
  // and those of a domain above it that includes subdomains (host names in lower case).
  std::vector<std::string> Lines(const std::vector<std::string>& hosts) const;
  // Some cookie not yet expired could go with a request to host (see Lines(hosts)).
  bool HasCookiesFor(std::string_view host) const;

  // Folds what one response did to a transfer's cookie engine into the store: before are the
  // engine's lines before the response, after its lines afterwards, in the engine's order (new
  // cookies last, in the order they were set), url the address the response answered. Cookies
  // the response set or changed are added, new ones as the newest in that order; a path that
  // does not begin with "/" (an empty or quoted Path attribute) becomes the default path of
  // url, written as the engine writes the path of a cookie set without one ("/a/b/" for
  // "/a/b"). Cookies it removed are removed unless someone changed them meanwhile.
  void MergeTransfer(const std::vector<std::string>& before, const std::vector<std::string>& after,
                     std::string_view url);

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
  static Key KeyOf(const Cookie& cookie);
  void AddLocked(const Cookie& cookie, int64_t now);
  void InsertLocked(Key key, const Cookie& cookie, uint64_t created, int64_t changed);
  // change: a removal of this store (a later Save removes it from the file), not an expiry.
  void EraseLocked(std::map<Key, Entry>::iterator it, bool change);
  // Makes room for one more cookie of site within the limits.
  void MakeRoomLocked(const std::string& site);
  // Nanoseconds since 1970, larger at every call.
  int64_t StampLocked();
  std::vector<Change> ChangesLocked(const std::string& file) const;
  // After a save: the store becomes the file's cookies (oldest first), but for what changed
  // after stamp.
  void AdoptLocked(const std::string& file, const std::vector<Cookie>& saved, int64_t stamp);

  mutable std::mutex mutex_;
  std::map<Key, Entry> cookies_;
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
