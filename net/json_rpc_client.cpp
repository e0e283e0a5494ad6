/*
 * Sends each JSON-RPC call as one HTTP POST through a curl handle kept for the client's life, and
 * sorts the outcome into an RpcStatus. Call builds the request, lets two callbacks collect the
 * reply and watch the cancel token through a shared Received, then judges curl's result first and
 * the JSON body second. Because the handle is reused, calls on one client must not overlap.
 */
#include "net/json_rpc_client.h"

#include <curl/curl.h>

#include <utility>

namespace tarnwick {
namespace {

struct Received {
  std::string body;
  bool tooLarge = false;
  const CancelToken* cancel = nullptr;
};

// Checks the size before appending, so body never passes kMaxReplyBytes; exactly that many bytes
// still fit. Returning 0 for a non-empty chunk makes curl fail the transfer with a write error,
// and tooLarge lets Call tell this from other failures.
size_t OnReplyBody(char* data, size_t size, size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const size_t bytes = size * count;
  if (received->body.size() + bytes > JsonRpcClient::kMaxReplyBytes) {
    received->tooLarge = true;
    return 0;
  }
  received->body.append(data, bytes);
  return bytes;
}

// A non-zero answer makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK, which Call reports
// as kCancelled.
int OnTransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* received = static_cast<const Received*>(user);
  return received->cancel != nullptr && received->cancel->Cancelled() ? 1 : 0;
}

}  // namespace

struct JsonRpcClient::Handle {
  CURL* easy = nullptr;
  ~Handle() {
    if (easy != nullptr) {
      curl_easy_cleanup(easy);
    }
  }
};

JsonRpcClient::JsonRpcClient(std::string url, JsonRpcOptions options)
    : url_(std::move(url)), options_(options), handle_(std::make_unique<Handle>()) {}

// Defined here, where Handle is complete, because unique_ptr needs the full type to delete it.
JsonRpcClient::~JsonRpcClient() = default;

JsonRpcReply JsonRpcClient::Call(std::string_view method, const nlohmann::json& params,
                                 const CancelToken* cancel) {
  JsonRpcReply reply;
  if (cancel != nullptr && cancel->Cancelled()) {
    reply.status = RpcStatus::kCancelled;
    return reply;
  }
  if (handle_->easy == nullptr) {
    // Made on the first call. After a failure easy stays null, so the next call tries again.
    handle_->easy = curl_easy_init();
    if (handle_->easy == nullptr) {
      reply.message = "the HTTP library could not start a transfer";
      return reply;
    }
  }
  CURL* easy = handle_->easy;
  // Drops every option of the previous call but keeps live connections, so all options are set
  // anew below.
  curl_easy_reset(easy);

  const uint64_t id = nextId_++;
  nlohmann::json request = {{"jsonrpc", "2.0"},
                            {"id", std::to_string(id)},
                            {"method", std::string(method)},
                            {"params", params}};
  // Invalid UTF-8 in a string is sent as U+FFFD; the default handler would throw instead.
  const std::string body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  Received received;
  received.cancel = cancel;
  char errorText[CURL_ERROR_SIZE] = {};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: application/json");
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An empty string also overrides proxy environment variables; leaving the option unset would
  // not.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // curl doesn't copy these bytes, so body must live until the transfer ends.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnReplyBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  // Without this curl never calls the progress callback, and a cancel would go unnoticed during
  // the transfer.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnTransferProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &received);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.callTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  if (options_.insecure) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  const CURLcode code = curl_easy_perform(easy);
  long httpStatus = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpStatus);
  // The handle keeps its connection; nothing of this call may stay pointed at.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);

  if (code != CURLE_OK) {
    if (code == CURLE_ABORTED_BY_CALLBACK) {
      reply.status = RpcStatus::kCancelled;
      return reply;
    }
    if (received.tooLarge) {
      reply.message = "the reply is larger than 64 MiB";
      return reply;
    }
    reply.message = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    return reply;
  }
  // A JSON-RPC server answers its errors with a body too (aria2: 400 for a bad request, 401
  // for a bad login), so the body decides when it is a reply.
  const nlohmann::json answer = nlohmann::json::parse(received.body, nullptr, false);
  // With exceptions off, a parse failure yields a discarded value. A 302 with an HTML body ends
  // here as "no JSON-RPC reply", a 502 as "HTTP 502".
  if (answer.is_discarded() || !answer.is_object()) {
    reply.message = httpStatus >= 400 ? "HTTP " + std::to_string(httpStatus)
                                      : std::string("the answer is no JSON-RPC reply");
    return reply;
  }
  // A null error counts as none, so a reply carrying both "error": null and a result succeeds.
  if (const auto error = answer.find("error"); error != answer.end() && !error->is_null()) {
    reply.status = RpcStatus::kFault;
    if (error->is_object()) {
      reply.code = error->value("code", int64_t{0});
      reply.message = error->value("message", std::string());
    }
    return reply;
  }
  const auto result = answer.find("result");
  if (result == answer.end()) {
    reply.message = httpStatus >= 400 ? "HTTP " + std::to_string(httpStatus)
                                      : std::string("the answer holds no result");
    return reply;
  }
  reply.status = RpcStatus::kOk;
  reply.result = *result;
  return reply;
}

std::string UrlWithoutCredentials(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t hostEnd = url.find_first_of("/?#", hostStart);
  const std::string_view authority = url.substr(
      hostStart, hostEnd == std::string_view::npos ? std::string_view::npos : hostEnd - hostStart);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) {
    return std::string(url);
  }
  return std::string(url.substr(0, hostStart)) + std::string(url.substr(hostStart + at + 1));
}

}  // namespace tarnwick
