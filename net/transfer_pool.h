#pragma once

// Internal to net/: the kept transfer handles. Not for use outside net/.

#include <curl/curl.h>

namespace tarnwick::net_internal {

// One transfer context: a multi handle with its single easy handle. The multi handle holds the
// connection and DNS caches, so a context reused for a later fetch reuses its connections. A
// context is used by one thread at a time: between Acquire and Release it belongs to the caller.
struct TransferSlot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// The idle contexts kept at most; more are closed when released.
inline constexpr int kMaxIdleSlots = 8;

// A context ready for use (easy handle reset to defaults), or false when none could be made.
// Thread-safe.
bool AcquireSlot(TransferSlot& slot);

// Gives a context back for reuse (the easy handle must not be attached to its multi handle).
// Thread-safe.
void ReleaseSlot(TransferSlot& slot);

// Closes every idle context. Called when the network session ends.
void CloseIdleSlots();

}  // namespace tarnwick::net_internal
