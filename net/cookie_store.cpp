#include "net/cookie_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "text/ascii.h"
#include "text/file_io.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr std::string_view kFileHeader =
    "# Netscape HTTP Cookie File\n"
    "# Written by Tarnwick, newest cookie first. Edit at your own risk.\n\n";
// A cookies.txt file larger than this is not read.
constexpr std::uintmax_t kMaxCookieFileBytes = 16u << 20;

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The cookie's domain is host, or a domain above host when the cookie includes subdomains.
bool MayGoTo(const Cookie& cookie, std::string_view host) {
  const std::string_view domain = cookie.domain;
  if (host == domain) {
    return true;
  }
  return cookie.includeSubdomains && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool Expired(const Cookie& cookie, int64_t now) {
  return cookie.expires != 0 && cookie.expires <= now;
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

// Reads one cookies.txt line. A path that does not begin with "/" takes pathFallback instead,
// or makes the line malformed when pathFallback is empty.
bool ParseLine(std::string_view line, std::string_view pathFallback, Cookie& cookie) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  Cookie parsed;
  if (line.starts_with(kHttpOnlyPrefix)) {
    parsed.httpOnly = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  } else if (line.empty() || line.front() == '#') {
    return false;
  }
  std::vector<std::string_view> fields;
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
  std::string_view domain = fields[0];
  if (domain.starts_with('.')) {
    domain.remove_prefix(1);
  }
  std::string_view path = fields[2];
  if (!path.starts_with('/')) {
    path = pathFallback;
  }
  if (!HostLikeDomain(domain) || !path.starts_with('/')) {
    return false;
  }
  parsed.domain = LowerAscii(domain);
  parsed.includeSubdomains = fields[1] == "TRUE";
  parsed.path = std::string(path);
  parsed.secure = fields[3] == "TRUE";
  const std::string_view expires = fields[4];
  const auto [end, error] =
      std::from_chars(expires.data(), expires.data() + expires.size(), parsed.expires);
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

}  // namespace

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

bool ParseNetscapeLine(std::string_view line, Cookie& cookie) {
  return ParseLine(line, {}, cookie);
}

std::string DefaultCookiePath(std::string_view url) {
  std::string_view path;
  const std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    const std::size_t start = url.find_first_of("/?#", scheme + 3);
    if (start != std::string_view::npos && url[start] == '/') {
      path = url.substr(start, url.find_first_of("?#", start) - start);
    }
  }
  const std::size_t lastSlash = path.rfind('/');
  if (lastSlash == 0 || lastSlash == std::string_view::npos) {
    return "/";
  }
  return std::string(path.substr(0, lastSlash));
}

CookieStore& CookieStore::Instance() {
  static CookieStore store;
  return store;
}

CookieStore::Key CookieStore::KeyOf(const Cookie& cookie) {
  return {cookie.domain, cookie.path, cookie.name};
}

void CookieStore::AddLocked(const Cookie& cookie, int64_t now) {
  Key key = KeyOf(cookie);
  if (Expired(cookie, now)) {
    cookies_.erase(key);
    return;
  }
  auto it = cookies_.find(key);
  if (it != cookies_.end()) {
    it->second.cookie = cookie;  // a replaced cookie keeps its creation
  } else if (cookies_.size() < kMaxCookies) {
    cookies_.emplace(std::move(key), Entry{cookie, ++lastCreated_});
  }
}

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
  cookies_.clear();
}

std::vector<Cookie> CookieStore::Cookies() const {
  const int64_t now = NowSeconds();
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

std::vector<std::string> CookieStore::Lines(const std::vector<std::string>& hosts) const {
  const int64_t now = NowSeconds();
  std::vector<const Entry*> live;
  std::vector<std::string> lines;
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : cookies_) {
    if (Expired(entry.cookie, now)) {
      continue;
    }
    for (const std::string& host : hosts) {
      if (MayGoTo(entry.cookie, host)) {
        live.push_back(&entry);
        break;
      }
    }
  }
  std::sort(live.begin(), live.end(),
            [](const Entry* a, const Entry* b) { return a->created < b->created; });
  lines.reserve(live.size());
  for (const Entry* entry : live) {
    lines.push_back(ToNetscapeLine(entry->cookie));
  }
  return lines;
}

bool CookieStore::HasCookiesFor(std::string_view host) const {
  const int64_t now = NowSeconds();
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : cookies_) {
    if (!Expired(entry.cookie, now) && MayGoTo(entry.cookie, host)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> CookieStore::Lines() const {
  std::vector<std::string> lines;
  for (const Cookie& cookie : Cookies()) {
    lines.push_back(ToNetscapeLine(cookie));
  }
  return lines;
}

void CookieStore::MergeTransfer(const std::vector<std::string>& before,
                                const std::vector<std::string>& after, std::string_view url) {
  // The default path in the form the engine gives a cookie set without a Path attribute
  // ("/a/b/", which it matches as "/a/b"), so that both kinds are one cookie to it.
  std::string fallback = DefaultCookiePath(url);
  if (fallback != "/") {
    fallback += '/';
  }
  std::map<Key, Cookie> previous;
  for (const std::string& line : before) {
    Cookie cookie;
    if (ParseLine(line, fallback, cookie)) {
      Key key = KeyOf(cookie);
      previous.emplace(std::move(key), std::move(cookie));
    }
  }
  const int64_t now = NowSeconds();
  std::lock_guard lock(mutex_);
  for (const std::string& line : after) {
    Cookie cookie;
    if (!ParseLine(line, fallback, cookie)) {
      continue;
    }
    auto old = previous.find(KeyOf(cookie));
    if (old == previous.end()) {
      AddLocked(cookie, now);
      continue;
    }
    const bool changed = std::tie(old->second.includeSubdomains, old->second.secure,
                                  old->second.httpOnly, old->second.expires, old->second.value) !=
                         std::tie(cookie.includeSubdomains, cookie.secure, cookie.httpOnly,
                                  cookie.expires, cookie.value);
    previous.erase(old);
    if (changed) {
      AddLocked(cookie, now);
    }
  }
  // What is left in previous was removed by the response (or expired meanwhile).
  for (const auto& [key, cookie] : previous) {
    auto it = cookies_.find(key);
    if (it != cookies_.end() && it->second.cookie.value == cookie.value &&
        it->second.cookie.expires == cookie.expires) {
      cookies_.erase(it);
    }
  }
}

bool CookieStore::Load(const std::u16string& path) {
  const std::string file = ToUtf8(path);
  struct stat info {};
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > kMaxCookieFileBytes) {
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return false;
  }
  std::vector<Cookie> read;  // newest first
  std::map<Key, std::size_t> places;
  std::string line;
  while (std::getline(in, line)) {
    Cookie cookie;
    if (!ParseNetscapeLine(line, cookie)) {
      continue;
    }
    const auto [place, fresh] = places.emplace(KeyOf(cookie), read.size());
    if (fresh) {
      read.push_back(std::move(cookie));
    } else {
      read[place->second] = std::move(cookie);
    }
  }
  if (in.bad()) {
    return false;
  }
  if (read.size() > kMaxCookies) {
    read.resize(kMaxCookies);  // the oldest go
  }
  const int64_t now = NowSeconds();
  std::lock_guard lock(mutex_);
  for (auto it = read.rbegin(); it != read.rend(); ++it) {
    AddLocked(*it, now);
  }
  return true;
}

bool CookieStore::Save(const std::u16string& path) const {
  const std::string file = ToUtf8(path);
  if (file.empty() || file.back() == '/') {
    return false;
  }
  std::string text(kFileHeader);
  const std::vector<std::string> lines = Lines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    text += *it;
    text += '\n';
  }
  // Readable by the user alone: the file holds sign-ins.
  return WriteFileAtomically(file, text, S_IRUSR | S_IWUSR);
}

}  // namespace tarnwick
