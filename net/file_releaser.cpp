#include "net/file_releaser.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnwick::net_internal {
namespace {

// Files freed at the same time at most: the file system frees several faster than one after
// the other (six files of a gigabyte: 3.3 s at once, 9 s in turn, on ext4 that discards freed
// blocks).
constexpr std::size_t kMaxFreeingThreads = 8;

void Free(int fd) {
  // Cutting it first frees the data even when another descriptor of the file is still open.
  [[maybe_unused]] const int cut = ftruncate(fd, 0);
  close(fd);
}

// The files waiting to be freed and the threads that free them. A thread is started for a file
// when every running one is busy (up to kMaxFreeingThreads) and ends when no file is left; the
// threads that ended are joined by the next Add or Wait, so an idle process keeps none.
class Releaser {
 public:
  ~Releaser() {
    HoldAll(false);
    Wait();
  }

  void Add(int fd) {
    std::unique_lock lock(mutex_);
    JoinEnded();
    files_.push_back(fd);
    if (files_.size() <= idle_ || threads_.size() >= kMaxFreeingThreads) {
      wake_.notify_one();
      return;
    }
    try {
      threads_.emplace_back([this] { Loop(); });
      ++running_;
    } catch (const std::system_error&) {
      if (running_ == 0) {
        files_.pop_back();
        lock.unlock();
        Free(fd);
      } else {
        wake_.notify_one();  // a running thread takes it
      }
    }
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    allDone_.wait(lock, [this] { return running_ == 0; });
    JoinEnded();
  }

  void HoldAll(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    wake_.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return !held_ || files_.empty(); });
      --idle_;
      if (files_.empty()) {
        break;
      }
      const int fd = files_.front();
      files_.pop_front();
      lock.unlock();
      Free(fd);
      lock.lock();
    }
    ended_.push_back(std::this_thread::get_id());
    if (--running_ == 0) {
      allDone_.notify_all();
    }
  }

  // The threads that have left their loop. With mutex_ held; they no longer take it.
  void JoinEnded() {
    for (const std::thread::id id : ended_) {
      const auto it =
          std::find_if(threads_.begin(), threads_.end(),
                       [id](const std::thread& thread) { return thread.get_id() == id; });
      if (it != threads_.end()) {
        it->join();
        threads_.erase(it);
      }
    }
    ended_.clear();
  }

  std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::condition_variable allDone_;
  std::deque<int> files_;
  std::vector<std::thread> threads_;    // started and not yet joined
  std::vector<std::thread::id> ended_;  // of threads_, those that have left their loop
  std::size_t running_ = 0;             // threads in their loop
  std::size_t idle_ = 0;                // of those, the ones waiting for a file
  bool held_ = false;
};

Releaser& TheReleaser() {
  static Releaser releaser;
  return releaser;
}

}  // namespace

void ReleaseFile(int fd) {
  if (fd >= 0) {
    TheReleaser().Add(fd);
  }
}

void WaitForReleases() {
  TheReleaser().Wait();
}

void HoldReleases(bool held) {
  TheReleaser().HoldAll(held);
}

}  // namespace tarnwick::net_internal
