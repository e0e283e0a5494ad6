#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/cancel_token.h"

namespace tarnwick {

// How a JSON-RPC call ended.
enum class RpcStatus : uint8_t {
  kOk,           // the server answered a result (JsonRpcReply::result)
  kFault,        // the server answered an error object (code and message)
  kUnreachable,  // no answer: no connection, a time-out, an HTTP error, a body that is no reply
  kCancelled,    // the cancel token ended the call
};

// The answer to one call.
struct JsonRpcReply {
  RpcStatus status = RpcStatus::kUnreachable;
  nlohmann::json result;  // kOk: the call's result
  int64_t code = 0;       // kFault: the error object's code
  // kFault: the error object's message; kUnreachable: why there was no answer (libcurl's text
  // or the HTTP status). Never holds anything of the request.
  std::string message;

  bool Ok() const { return status == RpcStatus::kOk; }
};

// How a client reaches its server.
struct JsonRpcOptions {
  // Accept a server certificate that cannot be verified (a daemon's self-signed one). Off: https
  // servers are verified against the system's certificate store, host name included.
  bool insecure = false;
  uint32_t connectTimeoutMs = 5000;  // connecting, at most
  uint32_t callTimeoutMs = 30000;    // one whole call, at most
};

// A JSON-RPC 2.0 client over HTTP POST to one address (http or https; no proxy: the server is
// reached directly). Each call is one request on a kept-alive connection; the reply body is held
// to kMaxReplyBytes. The request body is never logged or copied into any reply or message, so a
// secret among the parameters stays between the client and its server.
//
// Threads: one client is used by one thread at a time. A NetworkSession (net/network.h) must
// exist for as long as the client does: it holds the HTTP library's global set-up.
class JsonRpcClient {
 public:
  static constexpr size_t kMaxReplyBytes = size_t{64} << 20;

  JsonRpcClient(std::string url, JsonRpcOptions options);
  ~JsonRpcClient();
  JsonRpcClient(const JsonRpcClient&) = delete;
  JsonRpcClient& operator=(const JsonRpcClient&) = delete;

  // The address calls go to, as given.
  const std::string& Url() const { return url_; }

  // Calls method with params (an array or an object) and waits for the reply. A cancelled token
  // ends the call promptly with kCancelled.
  JsonRpcReply Call(std::string_view method, const nlohmann::json& params,
                    const CancelToken* cancel = nullptr);

 private:
  struct Handle;
  std::string url_;
  JsonRpcOptions options_;
  std::unique_ptr<Handle> handle_;
  uint64_t nextId_ = 1;
};

// url with any "user:password@" before its host taken out, for messages.
std::string UrlWithoutCredentials(std::string_view url);

}  // namespace tarnwick
