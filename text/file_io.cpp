/*
 * Converts paths for the system and does whole-file reads, writes and renames through POSIX calls.
 * An atomic write takes its temporary name from HiddenTempName, fills that file through WriteAll
 * and then renames it over the target. The counter for temporary names is the only state kept
 * between calls.
 */
#include "text/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "text/unicode.h"

namespace tarnwick {

namespace {

std::atomic<unsigned> tempCounter{0};

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // A zero return sets no errno, so one is supplied here; looping on could spin without
    // progress.
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool ToFsPath(std::u16string_view path, std::string& out) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) {
    return false;
  }
  out = ToUtf8(path);
  return true;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  if (!folder.empty() && folder.back() != u'/') {
    path += u'/';
  }
  path += name;
  return path;
}

std::string HiddenTempName(std::string_view name, std::string_view tag) {
  const size_t suffix = kTempNameMarker.size() + tag.size();
  // With the tag "tmp-1234-0" the suffix takes 20 bytes, so 234 remain for the name: 1 + 234 + 20
  // = 255. The inner min keeps the unsigned subtraction from wrapping on a very long tag.
  const size_t room = kMaxFileNameBytes - 1 - std::min(suffix, kMaxFileNameBytes - 1);
  size_t keep = std::min(name.size(), room);
  // Never end inside a UTF-8 sequence.
  while (keep > 0 && keep < name.size() &&
         (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  std::string temp = ".";
  temp += name.substr(0, keep);
  temp += kTempNameMarker;
  temp += tag;
  return temp;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  if (path.empty() || path.back() == '/') {
    errno = EISDIR;
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp;
  int fd = -1;
  // Only a name already taken leads to another try, with a fresh counter value; any other error
  // ends the call with open's errno.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + HiddenTempName(base, "tmp-" + std::to_string(getpid()) + "-" +
                                             std::to_string(tempCounter.fetch_add(1)));
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) {
      return false;
    }
  }
  if (fd < 0) {
    return false;
  }
  flock(fd, LOCK_EX);  // held until closed: a later run's clean-up leaves the file alone
  // Syncing comes before the rename, so the final name does not switch to contents still
  // unwritten. errno is saved at once because close and unlink may overwrite it.
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  int error = ok ? 0 : errno;
  // close can report a delayed write error; an earlier failure keeps its own errno.
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = error;  // the step that failed, not the clean-up
  }
  return ok;
}

bool ReadFilePrefix(const std::string& path, size_t maxBytes, std::string& bytes) {
  bytes.clear();
  // Non-blocking, so that a pipe under the expected name cannot hang the caller.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  // The check is on the open descriptor, so it holds for the file read below even if the path is
  // replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  // All of maxBytes is allocated up front whatever the file's size, then cut to what was read.
  bytes.resize(maxBytes);
  size_t got = 0;
  bool ok = true;
  while (got < maxBytes) {
    const ssize_t n = read(fd, bytes.data() + got, maxBytes - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(ok ? got : 0);
  return ok;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (from == to) {
    return true;
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return false;
  }
  // The file system cannot rename without replacing: a hard link fails on an existing name.
  if (link(from.c_str(), to.c_str()) != 0) {
    return false;
  }
  // Both names exist between link and unlink; when the old one cannot be removed, the new one is
  // withdrawn.
  if (unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return false;
  }
  return true;
}

}  // namespace tarnwick
