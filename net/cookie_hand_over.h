#pragma once

// Internal to net/: how one transfer's libcurl cookie engine and its session's cookie store meet.
// Not for use outside net/.

#include <curl/curl.h>

#include <string>
#include <vector>

#include "net/cookie_store.h"

namespace tarnwick::net_internal {

// The cookie hand-over of one transfer on one easy handle, owned by the thread that runs it.
// The handle's own cookie engine parses every Set-Cookie and builds every Cookie header of the
// transfer (redirects included); the store's cookies go in before it starts, and what each
// response changed goes back to the store before the next request of the transfer (through
// CURLOPT_PREREQFUNCTION) and when it has ended.
class CookieHandOver {
 public:
  // Fills the engine of easy with the cookies of store that may go to one of hosts (lower-case
  // host names; all of them when hosts is null) and hooks the hand-over to the transfer. Call on
  // a handle fresh from TransferPool::Acquire, before the transfer starts. store must outlive
  // the hand-over.
  CookieHandOver(CURL* easy, CookieStore& store, const std::vector<std::string>* hosts);
  // Gives the store what the last response changed, empties the engine and unhooks. Call
  // after the transfer, before the handle is released.
  void Finish();

  CookieHandOver(const CookieHandOver&) = delete;
  CookieHandOver& operator=(const CookieHandOver&) = delete;

 private:
  static int OnPreRequest(void* user, char* remoteIp, char* localIp, int remotePort, int localPort);
  // Merges what changed since the previous request into the store.
  void Sync();

  CURL* easy_;
  CookieStore& store_;
  std::vector<std::string> engineLines_;  // the engine's cookies at the last Sync
  std::string url_;                       // the address of the latest request; empty before it
};

}  // namespace tarnwick::net_internal
