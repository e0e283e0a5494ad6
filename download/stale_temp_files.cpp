#include "download/stale_temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "download/download_job.h"
#include "download/save_containment.h"
#include "text/file_io.h"

namespace tarnwick {
namespace {

// The tags after the marker (text/file_io.h) of a picture's and of a list's temporary file.
constexpr std::string_view kPartTag = "part-";
constexpr size_t kPartRandomChars = 6;
constexpr std::string_view kTmpTag = "tmp-";
constexpr std::string_view kResumeTag = "resume";
// A process id and a counter of 32 bits each have at most 10 digits.
constexpr size_t kMaxTmpDigits = 10;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLetterOrDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The name a temporary file stands for: what lies between the leading "." and the marker.
bool IsTargetName(std::string_view name) {
  return !name.empty() && name != "." && name != "..";
}

// True when rest ends in the marker and tag after a target name.
bool EndsInMarkedTag(std::string_view rest, std::string_view tag) {
  if (!rest.ends_with(tag)) {
    return false;
  }
  rest.remove_suffix(tag.size());
  if (!rest.ends_with(kTempNameMarker)) {
    return false;
  }
  rest.remove_suffix(kTempNameMarker.size());
  return IsTargetName(rest);
}

// Removes the digits (1 to kMaxTmpDigits) at the end of text. False when there are none or
// too many.
bool DropTrailingDigits(std::string_view& text) {
  size_t count = 0;
  while (count < text.size() && IsDigit(text[text.size() - 1 - count])) {
    ++count;
  }
  if (count == 0 || count > kMaxTmpDigits) {
    return false;
  }
  text.remove_suffix(count);
  return true;
}

bool IsPartName(std::string_view rest) {
  if (rest.size() < kPartRandomChars) {
    return false;
  }
  const std::string_view random = rest.substr(rest.size() - kPartRandomChars);
  for (char c : random) {
    if (!IsLetterOrDigit(c)) {
      return false;
    }
  }
  rest.remove_suffix(kPartRandomChars);
  return EndsInMarkedTag(rest, kPartTag);
}

bool IsTmpName(std::string_view rest) {
  if (!DropTrailingDigits(rest) || !rest.ends_with('-')) {
    return false;
  }
  rest.remove_suffix(1);
  return DropTrailingDigits(rest) && EndsInMarkedTag(rest, kTmpTag);
}

bool IsBefore(const timespec& time, const timespec& limit) {
  return time.tv_sec < limit.tv_sec ||
         (time.tv_sec == limit.tv_sec && time.tv_nsec < limit.tv_nsec);
}

bool IsSameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the entry name of the folder dirFd when it is a regular file modified before
// `before` whose lock can be had at once.
bool RemoveIfStale(int dirFd, const char* name, const timespec& before) {
  // Looked at before it is opened, so that no device or pipe is ever opened.
  struct stat seen {};
  if (fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
      !IsBefore(seen.st_mtim, before)) {
    return false;
  }
  const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  bool stale = false;
  struct stat held {};
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && IsSameFile(seen, held) &&
      flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // No writer has it open. Under the lock its time is read again, and the name must still be
    // this file's (a writer may have renamed it meanwhile, and another file taken the name).
    struct stat now {};
    stale = fstat(fd, &held) == 0 && IsBefore(held.st_mtim, before) &&
            fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && IsSameFile(now, held);
  }
  const bool removed = stale && unlinkat(dirFd, name, 0) == 0;
  close(fd);  // the lock is held until the name is gone
  return removed;
}

}  // namespace

bool IsHiddenTempName(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') {
    return false;
  }
  name.remove_prefix(1);
  return IsPartName(name) || IsTmpName(name) || EndsInMarkedTag(name, kResumeTag);
}

size_t RemoveStaleTempFiles(const std::string& folder, const timespec& before, bool* keptLeft) {
  bool kept = true;
  if (keptLeft == nullptr) {
    keptLeft = &kept;
  }
  *keptLeft = true;
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    // A folder that is not there holds no kept part.
    *keptLeft = errno != ENOENT;
    return 0;
  }
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return 0;
  }
  *keptLeft = false;
  size_t removed = 0;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const bool keptPart = entry->d_name[0] == '.' &&
                          EndsInMarkedTag(std::string_view(entry->d_name).substr(1), kResumeTag);
    if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) &&
        IsHiddenTempName(entry->d_name)) {
      timespec limit = before;
      if (keptPart) {
        limit.tv_sec -= kKeptPartSeconds;
      }
      if (RemoveIfStale(dirFd, entry->d_name, limit)) {
        ++removed;
        errno = 0;
        continue;
      }
    }
    *keptLeft |= keptPart;
    errno = 0;
  }
  *keptLeft |= errno != 0;  // the listing broke off
  closedir(dir);            // closes dirFd too
  return removed;
}

size_t RemoveStaleTempFiles(const DownloadJob& job, bool* keptLeft) {
  if (keptLeft != nullptr) {
    *keptLeft = true;
  }
  std::string folder;
  if ((job.saveDir != job.saveRoot && !IsInsideSaveFolder(job, job.saveDir)) ||
      !ToFsPath(job.saveDir, folder)) {
    return 0;
  }
  return RemoveStaleTempFiles(folder, job.listStart, keptLeft);
}

}  // namespace tarnwick
