#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/cancel_token.h"
#include "net/json_rpc_client.h"

namespace tarnwick {

// How a call to an aria2 daemon went, as a whole.
enum class DaemonCall : uint8_t {
  kOk,
  kRefused,      // the daemon refused the secret token ("Unauthorized")
  kUnreachable,  // no answer (DaemonCallError says why): the daemon is down or unreachable
  kCancelled,    // the cancel token ended the call
};

// The daemon's load: its active and waiting downloads and how many it runs at once.
struct DaemonLoad {
  uint64_t active = 0;
  uint64_t waiting = 0;
  uint64_t maxConcurrent = 5;  // its max-concurrent-downloads

  // Downloads it would start at once: its slots less those taken, 0 when none is free.
  uint64_t FreeSlots() const {
    const uint64_t taken = active + waiting;
    return taken >= maxConcurrent ? 0 : maxConcurrent - taken;
  }
};

// One download to hand to a daemon (aria2.addUri), every text UTF-8.
struct DaemonDownload {
  std::string uri;
  std::string dir;  // the folder as the daemon sees it
  std::string out;  // the file name in dir
  std::string referer;
  std::string userAgent;
  std::vector<std::string> headers;  // whole header lines ("Cookie: a=b")
  // Replace a file of that name: only for a download this job handed to another daemon before,
  // whose partial file is the job's own. Otherwise a taken name fails the download (aria2's
  // error 13) instead of aria2 saving it under another name.
  bool replace = false;
  // aria2's timeout (a transfer that receives nothing this long fails) and connect-timeout, in
  // seconds; 0: the daemon's own. aria2 takes 1 to 600: larger values are given as 600.
  uint32_t timeoutSec = 0;
  uint32_t connectTimeoutSec = 0;
};

// A download handed over, or why it was not.
struct DaemonAdded {
  bool ok = false;
  std::string gid;   // ok: the daemon's id of the download
  int64_t code = 0;  // not ok: the daemon's error code and message
  std::string message;
};

// Where a handed download has got to (aria2.tellStatus).
struct DaemonStatus {
  // "active", "waiting", "paused", "error", "complete" or "removed"; "unknown" when the daemon
  // no longer knows the download (message says what it answered).
  std::string status;
  int64_t errorCode = 0;     // "error": aria2's errorCode
  std::string errorMessage;  // "error": aria2's errorMessage; "unknown": the daemon's answer
  uint64_t completed = 0;    // bytes
  uint64_t total = 0;        // bytes; 0 while unknown

  bool Finished() const {
    return status == "complete" || status == "error" || status == "removed" || status == "unknown";
  }
};

// One running aria2 daemon reached over JSON-RPC ("aria2c --enable-rpc"): the calls a job
// makes, each batched into one request with system.multicall, each carrying the secret token.
// The token is kept in this object alone: it never appears in Url(), in an error or a message.
//
// Threads: one thread at a time (the job thread).
class Aria2Daemon {
 public:
  // url: the daemon's JSON-RPC address ("http://host:6800/jsonrpc"); secret: its --rpc-secret
  // (empty: none).
  Aria2Daemon(std::string url, std::string secret, JsonRpcOptions options);

  // The address without any user and password in it, for messages.
  const std::string& Name() const { return name_; }
  // Why the last call that did not answer kOk did not (for kUnreachable and kRefused).
  const std::string& Error() const { return error_; }

  // The daemon's load, and its version ("1.36.0"). Cancel ends the call.
  DaemonCall Load(DaemonLoad& load, const CancelToken* cancel = nullptr);
  DaemonCall Version(std::string& version, const CancelToken* cancel = nullptr);

  // Hands the downloads over in one request; added gets one entry per download, in order.
  DaemonCall Add(const std::vector<DaemonDownload>& downloads, std::vector<DaemonAdded>& added,
                 const CancelToken* cancel = nullptr);

  // Where each download of gids has got to, in order.
  DaemonCall Status(const std::vector<std::string>& gids, std::vector<DaemonStatus>& statuses,
                    const CancelToken* cancel = nullptr);

  // The options the daemon holds for the download gid (aria2.getOption): names to values.
  DaemonCall Options(const std::string& gid,
                     std::vector<std::pair<std::string, std::string>>& options);

  // Removes the downloads of gids (aria2.remove: the daemon stops them and keeps their result);
  // one that has ended already is left as it is.
  DaemonCall Remove(const std::vector<std::string>& gids);

 private:
  // Calls each method with the token and its params through system.multicall; each entry of
  // results is the method's result, or null for a fault whose code and message go to faults.
  struct Fault {
    int64_t code = 0;
    std::string message;
  };
  DaemonCall Multicall(const std::vector<std::pair<std::string, nlohmann::json>>& calls,
                       std::vector<nlohmann::json>& results, std::vector<Fault>& faults,
                       const CancelToken* cancel);
  nlohmann::json WithToken(nlohmann::json params) const;

  JsonRpcClient client_;
  std::string name_;
  std::string token_;
  std::string error_;
};

// The folder the daemon is to save into for the local folder: mapping is "LOCAL=REMOTE" (the
// local save folder and the same folder as the daemon sees it), and a folder at or below LOCAL
// is given below REMOTE; any other folder, and every folder without a mapping, as it is.
std::string DaemonFolder(std::string_view localFolder, std::string_view mapping);

}  // namespace tarnwick
