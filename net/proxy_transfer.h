#pragma once

// Internal to net/: the proxy setting of one network session and how it is applied to a
// transfer. Not for use outside net/.

#include <curl/curl.h>

#include <mutex>
#include <string_view>

#include "net/proxy_setting.h"

namespace tarnwick::net_internal {

// The proxy a session's fetches go through. Thread-safe: every member may be called from any
// thread at once; a change takes effect from the next attempt.
class SessionProxy {
 public:
  // See NetworkSession::SetProxy.
  bool Set(std::string_view text);
  ProxySetting Current() const;

  // Sets the current setting on a freshly reset easy handle. False when the setting is
  // unusable: the transfer must not run.
  bool Configure(CURL* easy) const;

 private:
  mutable std::mutex mutex_;  // guards everything below
  ProxySetting setting_;
  ProxyAddress address_;  // meaningful when setting_.text is not empty and usable
};

}  // namespace tarnwick::net_internal
