#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "net/cookie_store.h"
#include "net/proxy_setting.h"

namespace tarnwick {

namespace net_internal {
struct SessionParts;
}

// One request a fetch made (each redirect hop is one), as the session's request log hears it.
struct RequestRecord {
  std::string_view method;            // "GET"
  std::string_view address;           // as sent (percent-encoded)
  int status = 0;                     // of its response; 0 when none came
  uint64_t bytes = 0;                 // body bytes received
  std::chrono::milliseconds time{0};  // from sending to the end of its body (or its failure)
  std::u16string_view failure;        // why it failed (FailureReason); empty when it did not
};
using RequestLog = std::function<void(const RequestRecord&)>;

// What the fetches of one front end share, owned by that front end and named by every fetch
// (net/http_fetcher.h): its cookie store, its kept-alive connections (a pool of transfer
// contexts), its proxy setting and connection-reuse switch, and the threads that free the files
// of its discarded bodies. Two sessions in one process share nothing but the HTTP library's
// global set-up: each request carries only the cookies of its own session's store and goes
// through its own session's proxy.
//
// The HTTP library's global set-up is counted: the first session sets it up, the last one to end
// releases it. That set-up must not run while other threads do, so the first session of a
// process is made on its main thread before any other thread starts (a program's main makes it
// before Qt or a job starts theirs); while one lives, others may be made and ended on any thread.
// A session must outlive every fetch that names it. Its end closes its kept-alive connections and
// waits until the files of its discarded bodies have been freed.
//
// Threads: every member may be called from any thread at any time (the cookie store's too); a
// changed setting takes effect from the next attempt of a fetch.
class NetworkSession {
 public:
  NetworkSession();
  ~NetworkSession();
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  // False when the HTTP library could not be set up; every fetch then fails.
  bool Ready() const { return ready_; }

  // The cookies the session's requests carry and the cookies their responses set; the login
  // browser adds its sign-ins here, and the front end loads and saves it (CookieStore::Load and
  // Save).
  CookieStore& Cookies() { return cookies_; }
  const CookieStore& Cookies() const { return cookies_; }

  // The proxy the session's fetches go through: empty text means the environment's (http_proxy,
  // https_proxy, all_proxy and no_proxy, as the HTTP library reads them); otherwise every request
  // goes through that proxy, except those to localhost and the loopback addresses. False when the
  // text is not a usable proxy address (ParseProxyAddress): fetches then fail without sending
  // anything, so a request never goes around a proxy the user asked for, until a usable setting
  // (or empty text) is set. Default: empty.
  bool SetProxy(std::string_view text);
  ProxySetting Proxy() const;

  // Whether fetches keep connections open for later requests to the same server (default on).
  // Off makes every attempt open and close its own connection; meant for measurements.
  void SetConnectionReuse(bool enabled) { connectionReuse_.store(enabled); }
  bool ConnectionReuse() const { return connectionReuse_.load(); }

  // Whether the temporary file of a saved body may be unnamed (O_TMPFILE, where the file system
  // has them). On by default; off makes every one take the hidden-name route, as on a file system
  // that has no unnamed files.
  void SetUnnamedPartFiles(bool allowed) { unnamedPartFiles_.store(allowed); }
  bool UnnamedPartFiles() const { return unnamedPartFiles_.load(); }

  // Called after every request of the session's fetches, on the fetching thread (so from several
  // threads at once: the log serialises its own output). Set it before the first fetch starts and
  // leave it while fetches run; empty (the default) logs nothing.
  void SetRequestLog(RequestLog log) { requestLog_ = std::move(log); }
  const RequestLog& Log() const { return requestLog_; }

  // Closes the connections kept open by idle transfer contexts (those in use keep theirs). For
  // a server about to go away, or a sign-out.
  void CloseIdleConnections();

  // Internal to net/ (and its tests): the session's transfer pool, file releaser and proxy.
  net_internal::SessionParts& Parts() { return *parts_; }

 private:
  bool ready_ = false;
  std::atomic<bool> connectionReuse_{true};
  std::atomic<bool> unnamedPartFiles_{true};
  CookieStore cookies_;
  RequestLog requestLog_;
  std::unique_ptr<net_internal::SessionParts> parts_;
};

}  // namespace tarnwick
