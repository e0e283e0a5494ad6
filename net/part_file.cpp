#include "net/part_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "net/file_releaser.h"
#include "text/file_io.h"

namespace tarnwick::net_internal {
namespace {

// Random-name attempts for a hidden temporary file.
constexpr int kTempNameAttempts = 16;

// An unnamed file is linked through its /proc/self/fd entry, which any user may do; where /proc
// is not mounted, by its descriptor alone (AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH).
// Cleared once /proc is found missing: a fact of the process's file system, the same for every
// session, which changes no result (only which call links the file).
std::atomic<bool> gProcLink{true};

// Errors with which open(O_TMPFILE) says the file system (or kernel) has no unnamed files.
bool RefusesUnnamed(int error) {
  return error == EOPNOTSUPP || error == ENOTSUP || error == EISDIR || error == EINVAL ||
         error == ENOSYS;
}

}  // namespace

bool PartFile::Append(std::string_view bytes) {
  if (fd_ < 0 && !Create()) {
    return false;
  }
  return WriteAll(fd_, bytes);
}

bool PartFile::Commit(const std::function<std::u16string(uint32_t)>& alternative,
                      uint32_t maxAlternatives, std::string& savedTo, int& error) {
  if (fd_ < 0 && !Create()) {
    error = errno;
    return false;
  }
  if (!unnamed_) {
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed) {
      error = errno;
      Discard();
      return false;
    }
  }
  std::string to = target_;
  for (uint32_t n = 1;; ++n) {
    if (Place(to)) {
      if (unnamed_) {
        const bool closed = close(fd_) == 0;
        fd_ = -1;
        if (!closed) {
          // The data may not all have reached the disk: the name goes again.
          error = errno;
          unlink(to.c_str());
          return false;
        }
      }
      temp_.clear();
      savedTo = std::move(to);
      return true;
    }
    error = errno;
    if (error != EEXIST || !alternative || n > maxAlternatives) {
      break;
    }
    const std::u16string next = alternative(n);
    if (next.empty() || !ToFsPath(next, to)) {
      break;
    }
  }
  Discard();
  return false;
}

void PartFile::Discard() {
  // The name goes at once; the data is freed away from this thread.
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  if (fd_ >= 0) {
    releaser_.Release(fd_);
    fd_ = -1;
  }
}

bool PartFile::Create() {
  const std::size_t slash = target_.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(target_).substr(nameAt);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return false;
  }
  if (unnamedAllowed_) {
    bool refused = false;
    const std::string folder = nameAt == 0 ? std::string(".") : target_.substr(0, nameAt);
    if (CreateUnnamed(folder, refused)) {
      return true;
    }
    if (!refused) {
      return false;
    }
  }
  return CreateNamed(name, nameAt);
}

bool PartFile::CreateUnnamed(const std::string& folder, bool& refused) {
  fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    unnamed_ = true;
    return true;
  }
  refused = RefusesUnnamed(errno);
  return false;
}

bool PartFile::CreateNamed(std::string_view name, std::size_t nameAt) {
  static constexpr std::size_t kRandomChars = 6;
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
  for (int tries = 0; tries < kTempNameAttempts; ++tries) {
    std::string tag = "part-";
    for (std::size_t i = 0; i < kRandomChars; ++i) {
      tag += kAlphabet[pick(random)];
    }
    std::string temp = target_.substr(0, nameAt) + HiddenTempName(name, tag);
    fd_ = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      flock(fd_, LOCK_EX);  // a later run's sweep of stale temporary files leaves it alone
      temp_ = std::move(temp);
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;  // errno is EEXIST
}

// Gives the file the name to, never replacing one. False with errno (EEXIST: to is taken).
bool PartFile::Place(const std::string& to) {
  if (!unnamed_) {
    return RenameNoReplace(temp_, to);
  }
  if (gProcLink.load(std::memory_order_relaxed)) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) {
      return false;
    }
    gProcLink.store(false, std::memory_order_relaxed);
  }
  return linkat(fd_, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace tarnwick::net_internal
