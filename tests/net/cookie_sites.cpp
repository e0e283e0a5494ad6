/*
 * Turns one test server into many sites. The session uses the server as its proxy, and a fallback
 * handler rebuilds the whole address of a request and looks it up in the map that Serve fills.
 * Serve, Fetch and Count put their addresses through Expand, so the same placeholders work in all
 * three. The handler and Serve share the map and take the mutex for it, while Requests reads the
 * server's own record.
 */
#include "tests/net/cookie_sites.h"

#include <algorithm>

#include "net/http_fetcher.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace tarnwick::test {
namespace {

std::string AddressOf(const TestRequest& request) {
  if (request.target.starts_with("http://")) {
    return request.target;  // through the proxy
  }
  return "http://" + request.Header("Host") + request.target;
}

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, as it would match everywhere.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

CookieSites::CookieSites() {
  session_.SetProxy(server_.BaseUrl());
  server_.Fallback([this](const TestRequest& request, TestResponse& response) {
    response.body = "page";
    std::lock_guard lock(mutex_);
    const auto it = answers_.find(AddressOf(request));
    if (it == answers_.end()) {
      return;
    }
    response.status = it->second.status;
    for (const std::string& line : it->second.setCookies) {
      response.headers.emplace_back("Set-Cookie", line);
    }
    if (!it->second.location.empty()) {
      response.headers.emplace_back("Location", it->second.location);
    }
  });
}

CookieSites::~CookieSites() {
  // Runs before the members are destroyed, so the server is still up when the session drops its
  // connections.
  session_.CloseIdleConnections();
}

std::string CookieSites::Local() const {
  return server_.BaseUrl("localhost");
}

std::string CookieSites::Ip() const {
  return server_.BaseUrl();
}

std::string CookieSites::Expand(std::string address) const {
  ReplaceAll(address, "{local}", Local());
  ReplaceAll(address, "{ip}", Ip());
  return address;
}

void CookieSites::Serve(const std::string& address, Answer answer) {
  answer.location = Expand(answer.location);
  std::lock_guard lock(mutex_);
  // Serving an address again replaces its answer.
  answers_[Expand(address)] = std::move(answer);
}

void CookieSites::Serve(const std::string& address, std::vector<std::string> setCookies) {
  Answer answer;
  answer.setCookies = std::move(setCookies);
  Serve(address, std::move(answer));
}

bool CookieSites::Fetch(const std::string& address) {
  HttpRequest request(FromUtf8(Expand(address)), {}, 5000);
  HttpFetcher fetcher;
  return FetchOnce(session_, request, fetcher);
}

std::vector<CookieSites::Sent> CookieSites::Requests() const {
  std::vector<Sent> sent;
  for (const TestRequest& request : server_.Requests()) {
    // Counted apart from the value, so a test can tell one Cookie line from several.
    const auto lines = static_cast<std::size_t>(
        std::count_if(request.headers.begin(), request.headers.end(),
                      [](const auto& header) { return LowerAscii(header.first) == "cookie"; }));
    sent.push_back({AddressOf(request), request.Header("Cookie"), lines});
  }
  return sent;
}

std::size_t CookieSites::Count(const std::string& address) const {
  const std::string wanted = Expand(address);
  std::size_t count = 0;
  for (const Sent& sent : Requests()) {
    count += sent.address == wanted ? 1 : 0;
  }
  return count;
}

std::string CookieSites::LastCookie() const {
  const std::vector<Sent> sent = Requests();
  return sent.empty() ? "<no request>" : sent.back().cookie;
}

}  // namespace tarnwick::test
