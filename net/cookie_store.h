#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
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

// The cookies every request reads and writes: those set by responses and those the login
// browser adds. Each cookie keeps the order of its creation, which decides the order of cookies
// of equal path length in a request; replacing a cookie keeps its place. Thread-safe; every
// member may be called from any thread at any time.
class CookieStore {
 public:
  // The store of this process.
  static CookieStore& Instance();

  // Cookies kept at most; further new cookies are dropped (updates of kept ones still apply).
  static constexpr std::size_t kMaxCookies = 5000;

  // Adds (as the newest) or replaces the cookie with the same domain, path and name; an expired
  // cookie removes that one instead.
  void Add(const Cookie& cookie);
  // Add for a cookies.txt line; false when the line is not a cookie.
  bool AddLine(std::string_view netscapeLine);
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

  // Adds the cookies of a cookies.txt file (UTF-8 path given as UTF-16 text), the first line as
  // the newest cookie (the order curl's cookie jar writes); a cookie listed twice takes the
  // fields of its later line and the place of its first. False when the file cannot be read.
  bool Load(const std::u16string& path);
  // Writes the kept cookies, session cookies included, newest first, to a cookies.txt file
  // readable by the owner only; the file is replaced in one step (temporary file, then rename).
  // False on any failure, which leaves an existing file as it was. Load of the file gives back
  // the same cookies in the same order.
  bool Save(const std::u16string& path) const;

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // domain, path, name
  struct Entry {
    Cookie cookie;
    uint64_t created = 0;  // creation order: larger is newer
  };
  static Key KeyOf(const Cookie& cookie);
  void AddLocked(const Cookie& cookie, int64_t now);

  mutable std::mutex mutex_;
  std::map<Key, Entry> cookies_;
  uint64_t lastCreated_ = 0;
};

}  // namespace tarnwick
