/*
 * Turns requests to an aria2 daemon into JSON-RPC batches and reads the answers back. Each daemon
 * call builds a list of method and params pairs and passes it to Multicall, which adds the token,
 * sends the batch and splits the answer into results and faults at the same indexes. A failure of
 * the whole batch comes back as the DaemonCall, with its text in error_ unless it was cancelled;
 * in Add and Status a fault of one download goes into that download's own entry. DaemonFolder
 * stands apart and rewrites paths.
 */
#include "download/aria2_daemon.h"

#include <algorithm>
#include <utility>

namespace tarnwick {
namespace {

// aria2's answer to a call with a wrong or missing token.
constexpr std::string_view kUnauthorized = "Unauthorized";

// aria2 sends its numbers as decimal strings, so digits are parsed here; unsigned JSON numbers are
// taken too. A missing key, a sign or another non-digit gives 0, which callers cannot tell from a
// real 0.
uint64_t NumberOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return 0;
  }
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    uint64_t value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') {
        return 0;
      }
      // Saturates instead of wrapping: above 1844674407370955160 one more digit may not fit, and
      // the value then stays at UINT64_MAX.
      value =
          value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
  }
  if (it->is_number_unsigned()) {
    return it->get<uint64_t>();
  }
  return 0;
}

std::string TextOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Aria2Daemon::Aria2Daemon(std::string url, std::string secret, JsonRpcOptions options)
    : client_(url, options),
      name_(UrlWithoutCredentials(url)),
      token_(secret.empty() ? std::string() : "token:" + secret) {}

// aria2 expects the token as the first positional parameter, so params must be an array. It is
// taken by value, which leaves the caller's list unchanged.
nlohmann::json Aria2Daemon::WithToken(nlohmann::json params) const {
  if (!token_.empty()) {
    params.insert(params.begin(), token_);
  }
  return params;
}

DaemonCall Aria2Daemon::Multicall(const std::vector<std::pair<std::string, nlohmann::json>>& calls,
                                  std::vector<nlohmann::json>& results, std::vector<Fault>& faults,
                                  const CancelToken* cancel) {
  // Sized to calls up front, so that after kOk a caller that made one call can read results[0]
  // without a check.
  results.assign(calls.size(), nullptr);
  faults.assign(calls.size(), Fault{});
  if (calls.empty()) {
    return DaemonCall::kOk;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [method, params] : calls) {
    // aria2 checks the token for each inner call, so it goes into their params and not beside the
    // outer list.
    list.push_back({{"methodName", method}, {"params", WithToken(params)}});
  }
  const JsonRpcReply reply =
      client_.Call("system.multicall", nlohmann::json::array({list}), cancel);
  if (reply.status == RpcStatus::kCancelled) {
    return DaemonCall::kCancelled;
  }
  if (reply.status == RpcStatus::kFault) {
    error_ = reply.message;
    return reply.message == kUnauthorized ? DaemonCall::kRefused : DaemonCall::kUnreachable;
  }
  if (reply.status != RpcStatus::kOk) {
    error_ = reply.message;
    return DaemonCall::kUnreachable;
  }
  // Answers are matched to calls by position alone, so a list of another length is dropped whole.
  if (!reply.result.is_array() || reply.result.size() != calls.size()) {
    error_ = "the daemon's answer does not fit the request";
    return DaemonCall::kUnreachable;
  }
  bool refused = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    const nlohmann::json& entry = reply.result[i];
    // A success comes wrapped in a one-element array, a fault as a bare object: [["ab12"],
    // {"code": 1, "message": "x"}] sets results[0] to "ab12" and faults[1] to code 1, and
    // results[1] stays null.
    if (entry.is_array() && entry.size() == 1) {
      results[i] = entry[0];
    } else if (entry.is_object()) {
      faults[i].code = entry.value("code", int64_t{0});
      faults[i].message = TextOf(entry, "message");
      refused = refused || faults[i].message == kUnauthorized;
    } else {
      faults[i].message = "the daemon's answer does not fit the request";
    }
  }
  // One refused entry refuses the batch, since all of them carried the same token.
  if (refused) {
    error_ = std::string(kUnauthorized);
    return DaemonCall::kRefused;
  }
  return DaemonCall::kOk;
}

DaemonCall Aria2Daemon::Load(DaemonLoad& load, const CancelToken* cancel) {
  std::vector<nlohmann::json> results;
  std::vector<Fault> faults;
  const DaemonCall call = Multicall({{"aria2.getGlobalStat", nlohmann::json::array()},
                                     {"aria2.getGlobalOption", nlohmann::json::array()}},
                                    results, faults, cancel);
  if (call != DaemonCall::kOk) {
    return call;
  }
  // A null result stands for a fault of that method. The first message present is reported, and
  // load keeps its old values.
  if (!results[0].is_object() || !results[1].is_object()) {
    error_ = !faults[0].message.empty() ? faults[0].message : faults[1].message;
    return DaemonCall::kUnreachable;
  }
  load.active = NumberOf(results[0], "numActive");
  load.waiting = NumberOf(results[0], "numWaiting");
  const uint64_t slots = NumberOf(results[1], "max-concurrent-downloads");
  // At least one slot is assumed, because with 0 FreeSlots would answer 0 even for an idle daemon.
  // With 5 slots, 2 active and 1 waiting it answers 2.
  load.maxConcurrent = slots == 0 ? 1 : slots;
  return DaemonCall::kOk;
}

DaemonCall Aria2Daemon::Version(std::string& version, const CancelToken* cancel) {
  std::vector<nlohmann::json> results;
  std::vector<Fault> faults;
  const DaemonCall call =
      Multicall({{"aria2.getVersion", nlohmann::json::array()}}, results, faults, cancel);
  if (call != DaemonCall::kOk) {
    return call;
  }
  if (!results[0].is_object()) {
    error_ = faults[0].message;
    return DaemonCall::kUnreachable;
  }
  version = TextOf(results[0], "version");
  return DaemonCall::kOk;
}

DaemonCall Aria2Daemon::Add(const std::vector<DaemonDownload>& downloads,
                            std::vector<DaemonAdded>& added, const CancelToken* cancel) {
  std::vector<std::pair<std::string, nlohmann::json>> calls;
  calls.reserve(downloads.size());
  for (const DaemonDownload& download : downloads) {
    // aria2 takes option values as strings, booleans included.
    nlohmann::json options = {{"dir", download.dir},
                              {"out", download.out},
                              {"auto-file-renaming", "false"},
                              {"allow-overwrite", download.replace ? "true" : "false"}};
    if (!download.referer.empty()) {
      options["referer"] = download.referer;
    }
    if (!download.userAgent.empty()) {
      options["user-agent"] = download.userAgent;
    }
    if (!download.headers.empty()) {
      options["header"] = download.headers;
    }
    constexpr uint32_t kMaxTimeoutSec = 600;
    if (download.timeoutSec > 0) {
      // A timeout of 900 goes out as "600"; 0 leaves the option out.
      options["timeout"] = std::to_string(std::min(download.timeoutSec, kMaxTimeoutSec));
    }
    if (download.connectTimeoutSec > 0) {
      options["connect-timeout"] =
          std::to_string(std::min(download.connectTimeoutSec, kMaxTimeoutSec));
    }
    // The address sits in a list of its own because aria2.addUri takes several sources of the same
    // file there.
    calls.emplace_back("aria2.addUri",
                       nlohmann::json::array({nlohmann::json::array({download.uri}), options}));
  }
  std::vector<nlohmann::json> results;
  std::vector<Fault> faults;
  const DaemonCall call = Multicall(calls, results, faults, cancel);
  // Filled before the outcome is checked, so a failed batch still leaves one entry per download,
  // with ok false.
  added.assign(downloads.size(), DaemonAdded{});
  if (call != DaemonCall::kOk) {
    return call;
  }
  // kOk says only that the batch was answered; whether a download was accepted stands in its
  // entry's ok.
  for (size_t i = 0; i < downloads.size(); ++i) {
    if (results[i].is_string()) {
      added[i].ok = true;
      added[i].gid = results[i].get<std::string>();
    } else {
      added[i].code = faults[i].code;
      added[i].message = faults[i].message;
    }
  }
  return DaemonCall::kOk;
}

DaemonCall Aria2Daemon::Status(const std::vector<std::string>& gids,
                               std::vector<DaemonStatus>& statuses, const CancelToken* cancel) {
  // Naming the keys keeps each answer to the five fields read below.
  static const nlohmann::json kKeys = {"status", "errorCode", "errorMessage", "completedLength",
                                       "totalLength"};
  std::vector<std::pair<std::string, nlohmann::json>> calls;
  calls.reserve(gids.size());
  for (const std::string& gid : gids) {
    calls.emplace_back("aria2.tellStatus", nlohmann::json::array({gid, kKeys}));
  }
  std::vector<nlohmann::json> results;
  std::vector<Fault> faults;
  const DaemonCall call = Multicall(calls, results, faults, cancel);
  statuses.assign(gids.size(), DaemonStatus{});
  if (call != DaemonCall::kOk) {
    return call;
  }
  for (size_t i = 0; i < gids.size(); ++i) {
    DaemonStatus& status = statuses[i];
    // A fault for one gid does not fail the call. Its "unknown" counts as Finished, so a caller
    // that waits for the end does not wait on it forever.
    if (!results[i].is_object()) {
      status.status = "unknown";
      status.errorMessage = faults[i].message;
      continue;
    }
    status.status = TextOf(results[i], "status");
    status.errorCode = static_cast<int64_t>(NumberOf(results[i], "errorCode"));
    status.errorMessage = TextOf(results[i], "errorMessage");
    status.completed = NumberOf(results[i], "completedLength");
    status.total = NumberOf(results[i], "totalLength");
  }
  return DaemonCall::kOk;
}

DaemonCall Aria2Daemon::Options(const std::string& gid,
                                std::vector<std::pair<std::string, std::string>>& options) {
  std::vector<nlohmann::json> results;
  std::vector<Fault> faults;
  const DaemonCall call =
      Multicall({{"aria2.getOption", nlohmann::json::array({gid})}}, results, faults, nullptr);
  options.clear();
  if (call != DaemonCall::kOk) {
    return call;
  }
  if (!results[0].is_object()) {
    error_ = faults[0].message;
    return DaemonCall::kUnreachable;
  }
  for (const auto& [name, value] : results[0].items()) {
    // Values that are not strings are left out.
    if (value.is_string()) {
      options.emplace_back(name, value.get<std::string>());
    }
  }
  return DaemonCall::kOk;
}

DaemonCall Aria2Daemon::Remove(const std::vector<std::string>& gids) {
  std::vector<std::pair<std::string, nlohmann::json>> calls;
  calls.reserve(gids.size());
  for (const std::string& gid : gids) {
    calls.emplace_back("aria2.remove", nlohmann::json::array({gid}));
  }
  std::vector<nlohmann::json> results;
  std::vector<Fault> faults;
  // The faults of single downloads are dropped, so a gid that has already ended does not turn the
  // answer into a failure.
  return Multicall(calls, results, faults, nullptr);
}

// With "/srv/a/=/data/", "/srv/a/b" becomes "/data/b". The first "=" splits the mapping, so LOCAL
// cannot contain one.
std::string DaemonFolder(std::string_view localFolder, std::string_view mapping) {
  const size_t equals = mapping.find('=');
  if (equals == std::string_view::npos) {
    return std::string(localFolder);
  }
  std::string_view local = mapping.substr(0, equals);
  std::string_view remote = mapping.substr(equals + 1);
  // Trailing slashes go so that the prefix test works with or without them; a lone "/" stays, as
  // it names the root.
  while (local.size() > 1 && local.back() == '/') {
    local.remove_suffix(1);
  }
  while (remote.size() > 1 && remote.back() == '/') {
    remote.remove_suffix(1);
  }
  if (local.empty() || remote.empty() || localFolder.substr(0, local.size()) != local) {
    return std::string(localFolder);
  }
  const std::string_view rest = localFolder.substr(local.size());
  // The root is exempt because its own slash is already part of the prefix: "/x" below "/" leaves
  // "x".
  if (!rest.empty() && rest.front() != '/' && local != "/") {
    return std::string(localFolder);  // "/srv/a" is no folder of "/srv/ab"
  }
  std::string folder(remote);
  // Puts back the slash that a root LOCAL took: "/=/data" turns "/x" into "/data/x".
  if (!rest.empty() && rest.front() != '/' && folder.back() != '/') {
    folder += '/';
  }
  // A root REMOTE already ends in a slash, so "/b" is added as "b" and gives "/b", not "//b".
  if (!rest.empty() && rest.front() == '/' && folder.back() == '/') {
    folder += rest.substr(1);
  } else {
    folder += rest;
  }
  return folder;
}

}  // namespace tarnwick
