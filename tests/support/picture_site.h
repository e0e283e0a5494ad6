#pragma once

// A loopback web site for the engine and job tests, over the shared HttpTestServer: canned pages
// and pictures, pictures that wait for the test's go-ahead, a picture that stalls halfway, and
// counts of the requests being answered at the same moment.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/http_test_server.h"

namespace tarnwick::test {

class PictureSite {
 public:
  struct Seen {
    std::string path;
    std::map<std::string, std::string> headers;
  };

  PictureSite() = default;
  ~PictureSite() { ReleaseAll(); }
  PictureSite(const PictureSite&) = delete;
  PictureSite& operator=(const PictureSite&) = delete;

  std::string Url(const std::string& path) const { return server_.Url(path); }

  // A resource answered at once, with extra response headers as given.
  void Add(const std::string& path, std::string body, int status = 200,
           std::string contentType = "image/jpeg",
           std::vector<std::pair<std::string, std::string>> headers = {}) {
    server_.Route(path, [this, body, status, contentType, headers](const TestRequest&,
                                                                   TestResponse& response) {
      Enter();
      response.status = status;
      response.body = body;
      response.contentType = contentType;
      response.headers = headers;
      Leave();
    });
  }

  // A resource whose answer waits until the test lets it go (ReleaseOne, oldest first, or
  // ReleaseAll).
  void AddGated(const std::string& path, std::string body) {
    server_.Route(path, [this, body](const TestRequest&, TestResponse& response) {
      Enter();
      {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        const uint64_t ticket = tickets_++;
        changed_.wait_for(lock, std::chrono::seconds(60),
                          [&] { return releaseAll_ || releases_ > ticket; });
        --waiting_;
      }
      response.contentType = "image/jpeg";
      response.body = body;
      Leave();
    });
  }

  // A resource that sends the first half of body and then nothing until ReleaseAll. Counts as
  // waiting from its arrival on.
  void AddStall(const std::string& path, std::string body) {
    server_.Route(path, [this, body](const TestRequest&, TestResponse& response) {
      {
        std::lock_guard lock(mutex_);
        ++waiting_;
        changed_.notify_all();
      }
      response.contentType = "image/jpeg";
      response.body = body;
      response.stallAfterBytes = body.size() / 2;
    });
  }

  void ReleaseOne() {
    std::lock_guard lock(mutex_);
    ++releases_;
    changed_.notify_all();
  }

  void ReleaseAll() {
    {
      std::lock_guard lock(mutex_);
      releaseAll_ = true;
      changed_.notify_all();
    }
    server_.ReleaseStalls();
  }

  // Waits (at most limit) until at least n requests wait at a gate or stall.
  bool WaitForWaiting(size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ >= n; });
  }

  // Waits (at most limit) until at least n requests have reached a route of the site.
  bool WaitForRequests(size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return arrived_ >= n; });
  }

  // Every request received, in arrival order.
  std::vector<Seen> Requests() const {
    std::vector<Seen> seen;
    for (const TestRequest& request : server_.Requests()) {
      Seen s{request.path, {}};
      for (const auto& [name, value] : request.headers) {
        s.headers.emplace(name, value);
      }
      seen.push_back(std::move(s));
    }
    return seen;
  }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const Seen& s : Requests()) {
      paths.push_back(s.path);
    }
    return paths;
  }

  // The most requests that were being answered at the same moment (gated ones included).
  size_t MaxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
  }

 private:
  void Enter() {
    std::lock_guard lock(mutex_);
    ++arrived_;
    ++inFlight_;
    maxInFlight_ = std::max(maxInFlight_, inFlight_);
    changed_.notify_all();
  }
  void Leave() {
    std::lock_guard lock(mutex_);
    --inFlight_;
  }

  HttpTestServer server_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t arrived_ = 0;
  size_t inFlight_ = 0;
  size_t maxInFlight_ = 0;
  size_t waiting_ = 0;
  uint64_t tickets_ = 0;
  uint64_t releases_ = 0;
  bool releaseAll_ = false;
};

}  // namespace tarnwick::test
