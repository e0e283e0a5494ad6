#include "net/network.h"

#include <curl/curl.h>

#include <mutex>

#include "net/session_parts.h"

namespace tarnwick {
namespace {

// curl_global_init and curl_global_cleanup keep their own count (a process has one HTTP
// library), but are safe to call from two threads at once only in builds of the library that
// say so (CURL_VERSION_THREADSAFE): the sessions take turns here. The lock guards no state of
// its own.
std::mutex& GlobalSetUpMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

NetworkSession::NetworkSession() : parts_(std::make_unique<net_internal::SessionParts>()) {
  std::lock_guard lock(GlobalSetUpMutex());
  ready_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

NetworkSession::~NetworkSession() {
  // The releaser lifts a hold and waits for its files; the pool closes its idle contexts.
  parts_.reset();
  if (ready_) {
    std::lock_guard lock(GlobalSetUpMutex());
    curl_global_cleanup();
  }
}

bool NetworkSession::SetProxy(std::string_view text) {
  return parts_->proxy.Set(text);
}

ProxySetting NetworkSession::Proxy() const {
  return parts_->proxy.Current();
}

void NetworkSession::CloseIdleConnections() {
  parts_->pool.CloseIdle();
}

}  // namespace tarnwick
