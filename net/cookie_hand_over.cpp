#include "net/cookie_hand_over.h"

namespace tarnwick::net_internal {
namespace {

// A throw-away cookie that starts a handle's cookie engine.
constexpr char kEngineStartLine[] = "engine.invalid\tFALSE\t/\tFALSE\t0\tstart\t1";

std::vector<std::string> EngineLines(CURL* easy) {
  std::vector<std::string> lines;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
    for (curl_slist* item = list; item != nullptr; item = item->next) {
      lines.emplace_back(item->data);
    }
  }
  curl_slist_free_all(list);
  return lines;
}

}  // namespace

CookieHandOver::CookieHandOver(CURL* easy, CookieStore& store,
                               const std::vector<std::string>* hosts)
    : easy_(easy), store_(store) {
  // A cookie line switches the engine on (CURLOPT_COOKIEFILE would leak on every reset of a
  // reused handle with this curl); "ALL" then empties it.
  curl_easy_setopt(easy_, CURLOPT_COOKIELIST, kEngineStartLine);
  curl_easy_setopt(easy_, CURLOPT_COOKIELIST, "ALL");
  // The engine sends cookies of equal path length newest first (it then compares the lengths of
  // domain and name before the age), where the store's order says oldest first; it counts a
  // cookie's age from the moment it was added. So the newest goes in first.
  const std::vector<std::string> lines = hosts != nullptr ? store_.Lines(*hosts) : store_.Lines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    curl_easy_setopt(easy_, CURLOPT_COOKIELIST, it->c_str());
  }
  engineLines_ = EngineLines(easy_);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CookieHandOver::OnPreRequest);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
}

void CookieHandOver::Finish() {
  Sync();
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, nullptr);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, nullptr);
  curl_easy_setopt(easy_, CURLOPT_COOKIELIST, "ALL");
}

int CookieHandOver::OnPreRequest(void* user, char* /*remoteIp*/, char* /*localIp*/,
                                 int /*remotePort*/, int /*localPort*/) {
  auto& handOver = *static_cast<CookieHandOver*>(user);
  handOver.Sync();
  char* url = nullptr;
  if (curl_easy_getinfo(handOver.easy_, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK &&
      url != nullptr) {
    handOver.url_ = url;
  }
  return CURL_PREREQFUNC_OK;
}

void CookieHandOver::Sync() {
  if (url_.empty()) {
    return;  // no response yet: the engine holds what it was given
  }
  std::vector<std::string> lines = EngineLines(easy_);
  if (lines != engineLines_) {
    store_.MergeTransfer(engineLines_, lines, url_);
    engineLines_ = std::move(lines);
  }
}

}  // namespace tarnwick::net_internal
