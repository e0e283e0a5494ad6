/*
 * Queues descriptors under one mutex and truncates and closes them outside it, so a slow close
 * holds up neither callers nor other threads. Release picks between waking a waiting thread and
 * starting one; Loop drains the queue and records its thread's id on leaving, for JoinEnded to
 * reap.
 */
#include "net/file_releaser.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace tarnwick::net_internal {
namespace {

void Free(int fd) {
  // Cutting it first frees the data even when another descriptor of the file is still open.
  [[maybe_unused]] const int cut = ftruncate(fd, 0);
  close(fd);
}

}  // namespace

FileReleaser::~FileReleaser() {
  // A hold still in force would keep Wait blocked while files are queued.
  Hold(false);
  Wait();
}

void FileReleaser::Release(int fd) {
  if (fd < 0) {
    return;
  }
  std::unique_lock lock(mutex_);
  JoinEnded();
  files_.push_back(fd);
  // A notified thread counts as idle until it wakes, so the queue length is compared: with one
  // idle thread, a second quick file makes 2 > 1 and starts another.
  if (files_.size() <= idle_ || threads_.size() >= kMaxFreeingThreads) {
    wake_.notify_one();
    return;
  }
  try {
    threads_.emplace_back([this] { Loop(); });
    // The new thread cannot reach its decrement first, as Loop needs the mutex held here.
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

void FileReleaser::Wait() {
  std::unique_lock lock(mutex_);
  allDone_.wait(lock, [this] { return running_ == 0; });
  JoinEnded();
}

void FileReleaser::Hold(bool held) {
  std::lock_guard lock(mutex_);
  held_ = held;
  wake_.notify_all();
}

void FileReleaser::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    // An empty queue ends the thread even during a hold.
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

void FileReleaser::JoinEnded() {
  for (const std::thread::id id : ended_) {
    const auto it = std::find_if(threads_.begin(), threads_.end(),
                                 [id](const std::thread& thread) { return thread.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  ended_.clear();
}

}  // namespace tarnwick::net_internal
