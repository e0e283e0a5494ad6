#include "net/network.h"

#include <curl/curl.h>

#include <atomic>

#include "net/file_releaser.h"
#include "net/transfer_pool.h"

namespace tarnwick {
namespace {

std::atomic<bool> connectionReuse{true};

}  // namespace

NetworkSession::NetworkSession() {
  ready_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

NetworkSession::~NetworkSession() {
  net_internal::CloseIdleSlots();
  net_internal::WaitForReleases();
  if (ready_) {
    curl_global_cleanup();
  }
}

void SetConnectionReuse(bool enabled) {
  connectionReuse.store(enabled);
}

bool ConnectionReuse() {
  return connectionReuse.load();
}

void CloseIdleConnections() {
  net_internal::CloseIdleSlots();
}

}  // namespace tarnwick
