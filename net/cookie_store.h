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

// The cookies every request reads and writes: those set by responses and those the login
// browser adds. Thread-safe; every member may be called from any thread at any time.
class CookieStore {
 public:
  // The store of this process.
  static CookieStore& Instance();

  // Cookies kept at most; further new cookies are dropped (updates of kept ones still apply).
  static constexpr std::size_t kMaxCookies = 5000;

  // Adds or replaces the cookie with the same domain, path and name; an expired cookie removes
  // that one instead.
  void Add(const Cookie& cookie);
  // Add for a cookies.txt line; false when the line is not a cookie.
  bool AddLine(std::string_view netscapeLine);
  void Clear();

  // The cookies not yet expired, in a stable order.
  std::vector<Cookie> Cookies() const;
  // The same as cookies.txt lines.
  std::vector<std::string> Lines() const;

  // Folds the outcome of one transfer into the store: sent are the lines handed to the
  // transfer, kept the lines it ended with. Cookies the transfer set or changed are added;
  // cookies it removed are removed unless someone changed them meanwhile.
  void MergeTransfer(const std::vector<std::string>& sent, const std::vector<std::string>& kept);

  // Adds the cookies of a cookies.txt file (UTF-8 path given as UTF-16 text). False when the
  // file cannot be read.
  bool Load(const std::u16string& path);
  // Writes the kept cookies, session cookies included, to a cookies.txt file readable by the
  // owner only; the file is replaced in one step (temporary file, then rename). False on any
  // failure, which leaves an existing file as it was.
  bool Save(const std::u16string& path) const;

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // domain, path, name
  static Key KeyOf(const Cookie& cookie);
  void AddLocked(const Cookie& cookie, int64_t now);

  mutable std::mutex mutex_;
  std::map<Key, Cookie> cookies_;
};

}  // namespace tarnwick
