/*
 * Turns a Netscape cookies.txt file into cookies and back, and replaces it under an exclusive
 * lock. ReadCookieFile reads without the lock; an update goes through one LockedCookieFile: Open,
 * then Read, then Replace, with the destructor letting go of the lock. Both ways of reading share
 * ReadAll and ParseRead. Lines that are no cookies travel in keptLines, so that CookieFileText can
 * put them back. The lock sits on the very file that Replace swaps out, which is why Open checks
 * that the name still leads to what it locked.
 */
#include "net/cookie_jar_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "net/fetch_outcome.h"
#include "text/file_io.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// A line with this prefix is a cookie although it starts with "#", so IsComment must not claim it.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
// The comment lines this program writes; read back, they are dropped, not kept.
constexpr std::string_view kMagicLine = "# Netscape HTTP Cookie File";
constexpr std::string_view kWrittenByLine =
    "# Written by Tarnwick, newest cookie first. Edit at your own risk.";
// IsOwnLine compares the whole text: after a change of wording, the old line in files already
// written would count as a foreign comment and be kept.
constexpr std::string_view kKeptLine =
    "# Tarnwick did not take the lines below as cookies and keeps them as they were.";
// The first line of files written by other programs (older curl among them).
constexpr std::string_view kOtherMagicLine = "# HTTP Cookie File";

constexpr char16_t kNotRegularFile[] = u"不是普通文件";
constexpr char16_t kTooLarge[] = u"文件大于 16 MiB";
constexpr char16_t kNotCookieFile[] = u"不是 Netscape cookies.txt 格式";
constexpr char16_t kLockedTooLong[] = u"另一个程序占用它已超过 10 秒";

std::string_view WithoutCarriageReturn(std::string_view line) {
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

bool IsComment(std::string_view line) {
  return line.starts_with('#') && !line.starts_with(kHttpOnlyPrefix);
}

bool IsOwnLine(std::string_view line) {
  line = WithoutCarriageReturn(line);
  return line == kMagicLine || line == kWrittenByLine || line == kKeptLine;
}

// A cookie listed twice keeps the place of its first line and takes the fields of its last.
// Sorting places (not a map of keys) keeps a large file's memory to the cookies themselves.
void KeepOnePerKey(std::vector<Cookie>& cookies) {
  std::vector<std::size_t> order(cookies.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  const auto key = [&cookies](std::size_t i) {
    return std::tie(cookies[i].domain, cookies[i].path, cookies[i].name);
  };
  // The sort must be stable: cookies of equal key stay in file order, so the first of a run is the
  // earliest line and the last is the latest.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<bool> gone(cookies.size(), false);
  bool any = false;
  // Each round handles one run of equal keys. For a key at places 0, 2 and 5, places 0 and 2 are
  // marked gone, then 5 is marked and 0 cleared, and place 0 takes the cookie of place 5.
  for (std::size_t first = 0; first < order.size();) {
    std::size_t last = first;
    while (last + 1 < order.size() && key(order[last + 1]) == key(order[first])) {
      gone[order[last]] = true;
      ++last;
    }
    if (last != first) {
      gone[order[last]] = true;
      gone[order[first]] = false;
      cookies[order[first]] = std::move(cookies[order[last]]);
      any = true;
    }
    first = last + 1;
  }
  if (any) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      if (!gone[i]) {
        if (kept != i) {
          cookies[kept] = std::move(cookies[i]);
        }
        ++kept;
      }
    }
    cookies.resize(kept);
  }
}

// Reads all of fd (at most kMaxCookieFileBytes) from its start.
bool ReadAll(int fd, std::string& bytes, std::u16string& reason) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    reason = SystemErrorText(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = kNotRegularFile;
    return false;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxCookieFileBytes) {
    reason = kTooLarge;
    return false;
  }
  bytes.clear();
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // pread with its own offset leaves the descriptor's position alone, so each call of ReadAll
    // begins at the start of the file.
    const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      reason = SystemErrorText(errno);
      return false;
    }
    if (n == 0) {
      return true;
    }
    if (bytes.size() + static_cast<size_t>(n) > kMaxCookieFileBytes) {
      reason = kTooLarge;  // grew while being read
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

CookieFileRead ParseRead(const std::string& bytes, CookieFileContent& content,
                         std::u16string& reason) {
  content = ParseCookieFile(bytes);
  if (!content.isCookieFile) {
    reason = kNotCookieFile;
    return CookieFileRead::kFailed;
  }
  return CookieFileRead::kRead;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::u16string Count(std::size_t n) {
  return FromUtf8(std::to_string(n));
}

}  // namespace

CookieFileContent ParseCookieFile(std::string_view bytes) {
  CookieFileContent content;
  bool sawMagic = false;
  bool sawOther = false;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (IsBlank(line)) {
      continue;
    }
    const std::string_view bare = WithoutCarriageReturn(line);
    // The other programs' first line proves the format too, but it is not one of this program's
    // own lines, so it goes on to keptLines unless it parses as a cookie.
    if (bare == kMagicLine || bare == kOtherMagicLine) {
      sawMagic = true;
    }
    if (IsOwnLine(line)) {
      continue;
    }
    Cookie cookie;
    if (ParseNetscapeLine(line, cookie)) {
      content.cookies.push_back(std::move(cookie));
      continue;
    }
    // The line is kept with its carriage return, if it had one, so that it is written back byte
    // for byte.
    content.keptLines.emplace_back(line);
    if (!IsComment(line)) {
      ++content.unreadLines;
      sawOther = true;
    }
  }
  // An empty file, or one of comments alone, passes as a cookie file. One with other unread lines
  // needs a known first line or at least one cookie, so a plain text file given by mistake is
  // refused.
  content.isCookieFile = !sawOther || sawMagic || !content.cookies.empty();
  KeepOnePerKey(content.cookies);
  return content;
}

std::string CookieFileText(const std::vector<Cookie>& newestFirst,
                           const std::vector<std::string>& keptLines) {
  std::string text;
  // The blank lines written here do not pile up from save to save, because ParseCookieFile drops
  // blank lines.
  text.append(kMagicLine).append("\n").append(kWrittenByLine).append("\n\n");
  for (const Cookie& cookie : newestFirst) {
    text.append(ToNetscapeLine(cookie)).append("\n");
  }
  if (!keptLines.empty()) {
    text.append("\n").append(kKeptLine).append("\n");
    for (const std::string& line : keptLines) {
      text.append(line).append("\n");
    }
  }
  return text;
}

// Follows links to the file they end at, since a rename onto a link would replace the link and
// leave the real file as it was. With "/home/u/c.txt" linked to "../d/c.txt", the answer is
// "/home/d/c.txt" if no folder on the way is a link. The file need not exist.
std::string CookieFileTarget(const std::string& path) {
  std::error_code ec;
  std::filesystem::path current = std::filesystem::absolute(path, ec);
  if (ec) {
    current = path;
  }
  // The folder in its one canonical form (its own links resolved by the system), so that the
  // ".." of a relative link means what it means to the system.
  const auto canonicalFolder = [](const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(file.parent_path(), error);
    return error ? file : folder / file.filename();
  };
  current = canonicalFolder(current);
  // The bound ends a circle of links; the path reached by then is returned.
  for (int links = 0; links < 40; ++links) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      break;
    }
    const std::filesystem::path link = std::filesystem::read_symlink(current, ec);
    if (ec) {
      break;
    }
    current = canonicalFolder(link.is_absolute() ? link : current.parent_path() / link);
  }
  return current.string();
}

CookieFileRead ReadCookieFile(const std::string& target, CookieFileContent& content,
                              std::u16string& reason) {
  content = CookieFileContent();
  struct stat info {};
  if (stat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      return CookieFileRead::kMissing;
    }
    reason = SystemErrorText(errno);
    return CookieFileRead::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = kNotRegularFile;
    return CookieFileRead::kFailed;
  }
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the stat;
  // ReadAll then checks the type again on the descriptor itself.
  const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      return CookieFileRead::kMissing;
    }
    reason = SystemErrorText(errno);
    return CookieFileRead::kFailed;
  }
  std::string bytes;
  const bool read = ReadAll(fd, bytes, reason);
  close(fd);
  return read ? ParseRead(bytes, content, reason) : CookieFileRead::kFailed;
}

LockedCookieFile::~LockedCookieFile() {
  if (fd_ < 0) {
    return;
  }
  // The unlink has to come before the close, which gives up the lock and lets another process take
  // the file.
  if (made_ && !replaced_) {
    // Still the empty file Open made (the lock is held, so no one replaced it meanwhile).
    unlink(target_.c_str());
  }
  close(fd_);
}

bool LockedCookieFile::Open(const std::string& target, std::u16string& reason,
                            std::chrono::milliseconds wait) {
  target_ = target;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The deadline covers all attempts together, but it is tested only while waiting for the lock.
  // The count ends the loop when the file keeps changing under it.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    made_ = false;
    bool making = false;
    struct stat named {};
    if (stat(target.c_str(), &named) == 0) {
      if (!S_ISREG(named.st_mode)) {
        reason = kNotRegularFile;
        return false;
      }
      fd_ = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else if (errno == ENOENT) {
      // O_EXCL lets just one process make the file, so made_ is true only for the one that did.
      fd_ = open(target.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0600);
      making = true;
      made_ = fd_ >= 0;
    } else {
      reason = SystemErrorText(errno);
      return false;
    }
    if (fd_ < 0) {
      if (errno == (making ? EEXIST : ENOENT)) {
        continue;  // made or replaced by another process between the two steps
      }
      reason = SystemErrorText(errno);
      return false;
    }
    // Polls, because a blocking flock has no time limit. The pauses run 1, 2, 4, 8, 16 and then 20
    // ms.
    int sleepMs = 1;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        reason = SystemErrorText(errno);
        close(fd_);
        fd_ = -1;
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        reason = kLockedTooLong;
        close(fd_);  // a file made here is now another process's to remove
        fd_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
      sleepMs = std::min(sleepMs * 2, 20);
    }
    // A lock belongs to the file, not to its name. If the previous holder replaced the file while
    // this process waited, the lock is now on the old one, which no later process will open, and
    // two writers could go ahead at once. Equal device and inode numbers rule that out.
    struct stat locked {};
    struct stat now {};
    if (fstat(fd_, &locked) == 0 && stat(target.c_str(), &now) == 0 && SameFile(locked, now)) {
      // A time of 5 s and 7 ns becomes 5000000007; a file just made here counts as 0.
      modifiedNs_ =
          made_ ? 0
                : static_cast<int64_t>(locked.st_mtim.tv_sec) * 1000000000 + locked.st_mtim.tv_nsec;
      return true;
    }
    // Replaced (or removed) by the process that held the lock: lock the file there now.
    close(fd_);
    fd_ = -1;
  }
  reason = kLockedTooLong;
  return false;
}

CookieFileRead LockedCookieFile::Read(CookieFileContent& content, std::u16string& reason) {
  content = CookieFileContent();
  // The empty file is there only to carry the lock, so it is reported as missing. Read belongs
  // before Replace: fd_ stays on the file that Open locked.
  if (made_) {
    return CookieFileRead::kMissing;
  }
  std::string bytes;
  if (!ReadAll(fd_, bytes, reason)) {
    return CookieFileRead::kFailed;
  }
  return ParseRead(bytes, content, reason);
}

bool LockedCookieFile::Replace(std::string_view text, std::u16string& reason) {
  // Readable by the user alone: the file holds sign-ins.
  if (!WriteFileAtomically(target_, text, S_IRUSR | S_IWUSR)) {
    reason = SystemErrorText(errno);
    return false;
  }
  // Set before the folder is synced: even if that fails and the answer is false, the new file is
  // in place and the destructor must not remove it.
  replaced_ = true;
  // The rename lasts a crash only once the folder is synced too.
  const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    reason = SystemErrorText(errno);
    return false;
  }
  const bool synced = fsync(folder) == 0 || errno == EINVAL;  // EINVAL: no sync of folders there
  // Saved first, because close may change errno.
  const int error = errno;
  close(folder);
  if (!synced) {
    reason = SystemErrorText(error);
  }
  return synced;
}

std::u16string CookieReadFailedText(std::u16string_view path, std::u16string_view reason) {
  return u"无法读取 Cookie 文件：" + std::u16string(path) + u"（" + std::u16string(reason) + u"）";
}

std::u16string CookieSaveFailedText(std::u16string_view path, std::u16string_view reason) {
  return u"无法保存 Cookie 文件：" + std::u16string(path) + u"（" + std::u16string(reason) + u"）";
}

// Both limits are taken from CookieStore, so the message follows when they change.
std::u16string CookiesOverLimitText(std::u16string_view path, std::size_t dropped) {
  return u"Cookie 超过上限（每个网站 " + Count(CookieStore::kMaxCookiesPerSite) + u" 个，共 " +
         Count(CookieStore::kMaxCookies) + u" 个），舍弃了最旧的 " + Count(dropped) + u" 个：" +
         std::u16string(path);
}

std::u16string CookieLinesKeptText(std::u16string_view path, std::size_t lines) {
  return u"Cookie 文件中有 " + Count(lines) + u" 行不是可用的 Cookie，保存时原样保留：" +
         std::u16string(path);
}

}  // namespace tarnwick
