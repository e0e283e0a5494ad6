#pragma once

// Internal to net/: the kept transfer handles of one network session. Not for use outside net/.

#include <curl/curl.h>

#include <mutex>
#include <vector>

namespace tarnwick::net_internal {

// One transfer context: a multi handle with its single easy handle. The multi handle holds the
// connection and DNS caches, so a context reused for a later fetch reuses its connections. A
// context is used by one thread at a time: between Acquire and Release it belongs to the caller.
struct TransferSlot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// The idle contexts of one session, kept for reuse. Thread-safe: every member may be called
// from any thread at once.
class TransferPool {
 public:
  // The idle contexts kept at most; more are closed when released.
  static constexpr int kMaxIdleSlots = 8;

  TransferPool() = default;
  // Closes the idle contexts; every context acquired must have been released.
  ~TransferPool();
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;

  // A context ready for use (easy handle reset to defaults), or false when none could be made.
  bool Acquire(TransferSlot& slot);

  // Gives a context back for reuse (the easy handle must not be attached to its multi handle).
  void Release(TransferSlot& slot);

  // Closes every idle context (those in use keep theirs).
  void CloseIdle();

 private:
  std::mutex mutex_;  // guards idle_
  std::vector<TransferSlot> idle_;
};

}  // namespace tarnwick::net_internal
