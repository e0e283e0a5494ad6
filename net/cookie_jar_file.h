#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/cookie_store.h"

// The Netscape cookies.txt file on disk, as CookieStore reads, merges and replaces it.
namespace tarnwick {

// A cookies.txt file larger than this is neither read nor written over.
inline constexpr std::uintmax_t kMaxCookieFileBytes = 16u << 20;

// What a cookies.txt file holds.
struct CookieFileContent {
  // The cookies of the lines taken, newest (the first line) first; a cookie listed twice takes
  // the fields of its later line and the place of its first. Expired ones included.
  std::vector<Cookie> cookies;
  // Every other line as found (without its line feed), in file order, but for blank lines and
  // the comment lines this program writes itself: lines that are not cookies the store takes
  // (extra fields, a bad expiry, a control byte), comments, lines of other programs.
  std::vector<std::string> keptLines;
  // Those of keptLines that are not comments.
  std::size_t unreadLines = 0;
  // False when the bytes cannot be a cookies.txt: a line that is neither blank nor a comment,
  // but none taken as a cookie and no "# Netscape HTTP Cookie File" line (a picture or random
  // bytes given by mistake).
  bool isCookieFile = true;
};

CookieFileContent ParseCookieFile(std::string_view bytes);

// The text of a cookies.txt file: the header, the cookies newest first, then the kept lines
// under a comment that says why they are there. ParseCookieFile of it gives back the same
// cookies and kept lines.
std::string CookieFileText(const std::vector<Cookie>& newestFirst,
                           const std::vector<std::string>& keptLines);

// The file path names, as an absolute path with a canonical folder: a symbolic link is followed
// to its target (through up to 40 links), which is the file read and replaced, so the link
// stays; a link to a file not there yet names that file.
std::string CookieFileTarget(const std::string& path);

enum class CookieFileRead : uint8_t { kRead, kMissing, kFailed };

// Reads the regular file target into content without a lock (files are only ever replaced
// whole). A FIFO or device is refused without being opened. kFailed, with the reason for the
// user, for a file that cannot be read, is larger than kMaxCookieFileBytes or is no cookies.txt.
CookieFileRead ReadCookieFile(const std::string& target, CookieFileContent& content,
                              std::u16string& reason);

// One cookies.txt held under flock(LOCK_EX) from Open to the object's end, so that one process
// at a time reads, merges and replaces it. Replacing (a temporary file renamed over it) makes a
// new file, so Open takes the lock of the file target names once the lock is had, and tries
// again when it was replaced meanwhile. A file not there yet is made empty (mode 0600) to be
// locked, and removed again when it is not replaced. One thread uses one object.
class LockedCookieFile {
 public:
  // How long Open waits for another process's lock.
  static constexpr std::chrono::milliseconds kLockWait{10000};

  LockedCookieFile() = default;
  ~LockedCookieFile();
  LockedCookieFile(const LockedCookieFile&) = delete;
  LockedCookieFile& operator=(const LockedCookieFile&) = delete;

  // target as CookieFileTarget gives it. False, with the reason, when the file cannot be opened
  // or made, is no regular file, or stays locked for longer than wait.
  bool Open(const std::string& target, std::u16string& reason,
            std::chrono::milliseconds wait = kLockWait);
  // The file's content as ReadCookieFile reads it (kMissing for the file Open made).
  CookieFileRead Read(CookieFileContent& content, std::u16string& reason);
  // When the file was last written, in nanoseconds since 1970; 0 for the file Open made.
  int64_t ModifiedNs() const { return modifiedNs_; }
  // Replaces the file with text (a new file of mode 0600, synced, renamed over it, then the
  // folder synced). False, with the reason, when a step fails; the file is then as it was.
  bool Replace(std::string_view text, std::u16string& reason);

 private:
  std::string target_;
  int fd_ = -1;
  bool made_ = false;
  bool replaced_ = false;
  int64_t modifiedNs_ = 0;
};

// The messages of both front ends; path as the user gave or sees it.
std::u16string CookieReadFailedText(std::u16string_view path, std::u16string_view reason);
std::u16string CookieSaveFailedText(std::u16string_view path, std::u16string_view reason);
std::u16string CookiesOverLimitText(std::u16string_view path, std::size_t dropped);
std::u16string CookieLinesKeptText(std::u16string_view path, std::size_t lines);

}  // namespace tarnwick
