/*
 * Keeps a count, a limit and an earliest next start for each host, so that transfers to one host
 * stay few and spaced out. Enter blocks until its host has room and its pause is over, Leave gives
 * the place back and wakes the waiters, and Throttle lowers the limit during the run. One mutex
 * guards all of this, and each Enter that returned true needs one Leave.
 */
#include "download/host_gate.h"

#include <algorithm>

#include "text/unicode.h"

namespace tarnwick {
namespace {

// The longest a wait for a host goes without looking at the stop request.
constexpr std::chrono::milliseconds kStopPoll{25};

}  // namespace

std::string HostKeyOf(std::u16string_view address) {
  const std::size_t scheme = address.find(u"://");
  if (scheme == std::u16string_view::npos) {
    return {};
  }
  std::u16string_view rest = address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of(u"/?#"));
  const std::size_t at = rest.rfind(u'@');
  if (at != std::u16string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  std::string host = ToUtf8(std::u16string(rest));
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return host;
}

std::chrono::milliseconds HostGate::NextWait() {
  if (!politeness_.randomWait || politeness_.waitMs == 0) {
    return std::chrono::milliseconds{politeness_.waitMs};
  }
  // Widened to 64 bits so that tripling a large waitMs cannot overflow; 1000 gives 500 to 1500 ms.
  std::uniform_int_distribution<uint64_t> pick(politeness_.waitMs / 2,
                                               uint64_t{politeness_.waitMs} * 3 / 2);
  return std::chrono::milliseconds{pick(random_)};
}

bool HostGate::Enter(const std::string& host, const CancelToken* stop) {
  std::unique_lock lock(mutex_);
  auto [it, added] = hosts_.try_emplace(host);
  // Stays valid while the wait releases the mutex: map nodes do not move, and no method erases
  // one.
  Host& entry = it->second;
  if (added) {
    entry.limit = politeness_.perHost;
  }
  for (;;) {
    if (stop != nullptr && stop->Cancelled()) {
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool room = entry.limit == 0 || entry.running < entry.limit;
    if (room && now >= entry.nextStart) {
      ++entry.running;
      entry.nextStart = now + NextWait();
      return true;
    }
    // With no room, only Leave or the next poll can help, so nextStart matters only when there is
    // room.
    auto until = now + kStopPoll;
    if (room && entry.nextStart < until) {
      until = entry.nextStart;
    }
    changed_.wait_until(lock, until);
  }
}

void HostGate::Leave(const std::string& host) {
  {
    std::lock_guard lock(mutex_);
    const auto it = hosts_.find(host);
    if (it != hosts_.end() && it->second.running > 0) {
      --it->second.running;
    }
  }
  changed_.notify_all();
}

void HostGate::Throttle(const std::string& host) {
  std::lock_guard lock(mutex_);
  Host& entry = hosts_[host];
  if (entry.limit == 0) {
    // No limit yet: the transfers running now stand for it.
    entry.limit = std::max<uint32_t>(entry.running, 2);
  }
  // With no limit and 6 running, 6 becomes 3; a limit of 5 becomes 2. Transfers already running go
  // on.
  entry.limit = std::max<uint32_t>(entry.limit / 2, 1);
}

uint32_t HostGate::LimitOf(const std::string& host) const {
  std::lock_guard lock(mutex_);
  const auto it = hosts_.find(host);
  return it == hosts_.end() ? politeness_.perHost : it->second.limit;
}

}  // namespace tarnwick
