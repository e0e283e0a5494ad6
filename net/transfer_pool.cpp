/*
 * Lends out pairs of curl handles and takes them back, holding the mutex just while slots move in
 * or out of the idle list, so curl's own calls run unlocked.
 */
#include "net/transfer_pool.h"

namespace tarnwick::net_internal {
namespace {

void CloseSlot(TransferSlot& slot) {
  if (slot.easy != nullptr) {
    curl_easy_cleanup(slot.easy);
  }
  if (slot.multi != nullptr) {
    curl_multi_cleanup(slot.multi);
  }
  slot = TransferSlot{};
}

}  // namespace

TransferPool::~TransferPool() {
  CloseIdle();
}

bool TransferPool::Acquire(TransferSlot& slot) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      slot = idle_.back();
      idle_.pop_back();
    } else {
      slot = TransferSlot{};
    }
  }
  if (slot.easy != nullptr) {
    // Clears the last transfer's options; cookies held by the easy handle survive a reset.
    curl_easy_reset(slot.easy);
    return true;
  }
  slot.multi = curl_multi_init();
  slot.easy = curl_easy_init();
  if (slot.multi == nullptr || slot.easy == nullptr) {
    // One of the two may have been made; it is freed here and the caller is left with null
    // handles.
    CloseSlot(slot);
    return false;
  }
  return true;
}

void TransferPool::Release(TransferSlot& slot) {
  {
    std::lock_guard lock(mutex_);
    if (static_cast<int>(idle_.size()) < kMaxIdleSlots) {
      idle_.push_back(slot);
      slot = TransferSlot{};
      return;
    }
  }
  CloseSlot(slot);
}

void TransferPool::CloseIdle() {
  std::vector<TransferSlot> idle;
  {
    std::lock_guard lock(mutex_);
    // Emptying the list under the lock keeps Acquire from handing out a context about to be
    // closed.
    idle.swap(idle_);
  }
  for (TransferSlot& slot : idle) {
    CloseSlot(slot);
  }
}

}  // namespace tarnwick::net_internal
