#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "net/cancel_token.h"

namespace tarnwick {

// The host part of an address as it counts for politeness: the authority after "//" (without a
// user name and password), lower case, port included; empty when the address has none.
std::string HostKeyOf(std::u16string_view address);

// How one run treats each host: how many of its transfers may run at once, and how long to
// leave between two requests to it.
struct HostPoliteness {
  uint32_t perHost = 0;     // transfers to one host at once, at most; 0: no limit
  uint32_t waitMs = 0;      // between the starts of two requests to one host
  bool randomWait = false;  // each wait is 0.5 to 1.5 times waitMs
};

// The hosts of one run: each transfer enters its host's gate before its request and leaves it
// afterwards. A host that answers 429 is given half its limit (at least one) for the rest of the
// run. Thread-safe: the run's workers share one.
class HostGate {
 public:
  explicit HostGate(HostPoliteness politeness) : politeness_(politeness) {}
  HostGate(const HostGate&) = delete;
  HostGate& operator=(const HostGate&) = delete;

  // Waits until a transfer to host may start (fewer than its limit running, its wait since the
  // last start over) and counts it as running. False, counting nothing, when stop was cancelled
  // first (stop may be null).
  bool Enter(const std::string& host, const CancelToken* stop);
  // The transfer to host that Enter let start has ended.
  void Leave(const std::string& host);
  // host answered "429 Too Many Requests": its limit is halved (at least 1).
  void Throttle(const std::string& host);
  // The limit of host now (0: none).
  uint32_t LimitOf(const std::string& host) const;

 private:
  struct Host {
    uint32_t running = 0;
    uint32_t limit = 0;  // 0: none
    std::chrono::steady_clock::time_point nextStart{};
  };

  // Under mutex_.
  std::chrono::milliseconds NextWait();

  const HostPoliteness politeness_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Host> hosts_;
  std::minstd_rand random_{std::random_device{}()};
};

}  // namespace tarnwick
