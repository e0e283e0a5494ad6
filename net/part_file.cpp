#include "net/part_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The tag of a kept part's name, and the end of its trailer: the address and the validator
// (each followed by a line feed), the body's length (8 bytes) and the text's (4 bytes), both
// little-endian, then kTrailerMark.
constexpr std::string_view kResumeTag = "resume";
constexpr std::string_view kTrailerMark = "TWRESUME";
constexpr std::size_t kTrailerFixed = 8 + 4 + kTrailerMark.size();
constexpr uint32_t kMaxTrailerText = 64 * 1024;

void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

uint64_t GetLittleEndian(std::string_view in, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
  }
  return value;
}

// Reads exactly size bytes at offset. False on a short read or an error.
bool ReadAt(int fd, uint64_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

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
      if (!resumed_ && mayHaveKept_) {
        RemoveKept();  // an older part of this name is of no more use
      }
      resumed_ = false;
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

std::string PartFile::ResumeName(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, nameAt) +
         HiddenTempName(std::string_view(target).substr(nameAt), kResumeTag);
}

bool PartFile::OpenKept(const std::string& url, uint64_t& bytes, std::string& validator) {
  if (fd_ >= 0) {
    return false;
  }
  const std::string path = ResumeName(target_);
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  std::string tail;
  std::string text;
  bool good =
      fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      static_cast<uint64_t>(info.st_size) > kTrailerFixed &&
      ReadAt(fd, static_cast<uint64_t>(info.st_size) - kTrailerFixed, kTrailerFixed, tail) &&
      std::string_view(tail).substr(12) == kTrailerMark;
  uint64_t body = 0;
  if (good) {
    body = GetLittleEndian(tail, 8);
    const auto textSize =
        static_cast<uint32_t>(GetLittleEndian(std::string_view(tail).substr(8), 4));
    good = textSize <= kMaxTrailerText && body > 0 &&
           body + textSize + kTrailerFixed == static_cast<uint64_t>(info.st_size) &&
           ReadAt(fd, body, textSize, text);
  }
  if (good) {
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
    good = second == text.size() - 1 && text.substr(0, first) == url && second > first + 1;
    if (good) {
      validator = text.substr(first + 1, second - first - 1);
    }
  }
  // The trailer goes; the body's bytes stay, and the next ones follow them.
  good = good && ftruncate(fd, static_cast<off_t>(body)) == 0 &&
         lseek(fd, static_cast<off_t>(body), SEEK_SET) == static_cast<off_t>(body);
  if (!good) {
    close(fd);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) {
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  fd_ = fd;
  temp_ = path;
  unnamed_ = false;
  resumed_ = true;
  bytes = body;
  return true;
}

void PartFile::RemoveKept() {
  const std::string path = ResumeName(target_);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlink(path.c_str());
  }
  close(fd);
}

bool PartFile::Restart() {
  if (fd_ < 0) {
    return true;
  }
  return ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0;
}

bool PartFile::Keep(const std::string& url, const std::string& validator) {
  if (fd_ < 0) {
    return false;
  }
  const off_t end = lseek(fd_, 0, SEEK_END);
  const std::string text = url + "\n" + validator + "\n";
  if (end <= 0 || text.size() > kMaxTrailerText || url.find('\n') != std::string::npos ||
      validator.find('\n') != std::string::npos) {
    Discard();
    return false;
  }
  std::string trailer = text;
  PutLittleEndian(trailer, static_cast<uint64_t>(end), 8);
  PutLittleEndian(trailer, text.size(), 4);
  trailer += kTrailerMark;
  const std::string path = ResumeName(target_);
  if (!WriteAll(fd_, trailer) || !PlaceOver(path)) {
    Discard();
    return false;
  }
  close(fd_);  // the lock goes with it
  fd_ = -1;
  temp_.clear();
  resumed_ = false;
  unnamed_ = false;
  return true;
}

bool PartFile::PlaceOver(const std::string& to) {
  if (!unnamed_) {
    return temp_ == to || rename(temp_.c_str(), to.c_str()) == 0;
  }
  // An unnamed file cannot be linked over a name: it is linked beside it first (under the
  // hidden name of a list's temporary file, which a sweep knows), then renamed.
  const std::size_t slash = target_.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(target_).substr(nameAt);
  for (int tries = 0; tries < kTempNameAttempts; ++tries) {
    const std::string beside =
        target_.substr(0, nameAt) +
        HiddenTempName(name, "tmp-" + std::to_string(getpid()) + "-" + std::to_string(tries));
    if (Place(beside)) {
      if (rename(beside.c_str(), to.c_str()) == 0) {
        return true;
      }
      unlink(beside.c_str());
      return false;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

void PartFile::Discard() {
  resumed_ = false;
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
