#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarnwick {

// A stop request shared by the transfers of one run. Cancel() may be called from any thread;
// running transfers notice it within a fraction of a second, waits end at once.
class CancelToken {
 public:
  void Cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_.store(true);
    }
    wake_.notify_all();
  }

  bool Cancelled() const { return cancelled_.load(); }

  // Takes the request back, for a token that serves one run after another. Only while no
  // transfer or wait uses the token.
  void Reset() {
    std::lock_guard lock(mutex_);
    cancelled_.store(false);
  }

  // Sleeps for the given time unless cancelled first; answers true when cancelled.
  bool WaitFor(std::chrono::milliseconds time) const {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, time, [this] { return cancelled_.load(); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace tarnwick
