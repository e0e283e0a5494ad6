#include "net/transfer_pool.h"

#include <mutex>
#include <vector>

namespace tarnwick::net_internal {
namespace {

struct Pool {
  std::mutex mutex;
  std::vector<TransferSlot> idle;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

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

bool AcquireSlot(TransferSlot& slot) {
  Pool& pool = ThePool();
  {
    std::lock_guard lock(pool.mutex);
    if (!pool.idle.empty()) {
      slot = pool.idle.back();
      pool.idle.pop_back();
    } else {
      slot = TransferSlot{};
    }
  }
  if (slot.easy != nullptr) {
    curl_easy_reset(slot.easy);
    return true;
  }
  slot.multi = curl_multi_init();
  slot.easy = curl_easy_init();
  if (slot.multi == nullptr || slot.easy == nullptr) {
    CloseSlot(slot);
    return false;
  }
  return true;
}

void ReleaseSlot(TransferSlot& slot) {
  Pool& pool = ThePool();
  {
    std::lock_guard lock(pool.mutex);
    if (static_cast<int>(pool.idle.size()) < kMaxIdleSlots) {
      pool.idle.push_back(slot);
      slot = TransferSlot{};
      return;
    }
  }
  CloseSlot(slot);
}

void CloseIdleSlots() {
  std::vector<TransferSlot> idle;
  {
    std::lock_guard lock(ThePool().mutex);
    idle.swap(ThePool().idle);
  }
  for (TransferSlot& slot : idle) {
    CloseSlot(slot);
  }
}

}  // namespace tarnwick::net_internal
