/*
 * Runs a cpp-httplib server on loopback whose answers come from handlers registered by path, with
 * a fallback for other paths. The library's threads enter Impl::Handle, which logs the request,
 * picks the handler, calls it and turns its TestResponse into a library response. Bodies that are
 * to be cut, stalled or chunked go through a content provider that the library calls later. One
 * mutex guards routes, log and flags, and one condition variable serves start-up, delays and
 * stalls.
 */
#include "tests/support/http_test_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tarnwick::test {
namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 0x7F may have, hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

constexpr auto kStartLimit = std::chrono::seconds(5);
// No stall lasts longer than this, so a forgotten release cannot hang a test for ever.
constexpr auto kMaxStall = std::chrono::seconds(120);
constexpr time_t kKeepAliveSeconds = 1;
// Set high so that the server does not end a connection for its number of requests, which would
// raise ConnectionCount.
constexpr std::size_t kKeepAliveRequests = 100000;

}  // namespace

// The first match wins. A missing header and an empty one both give an empty string; HasHeader
// tells them apart.
std::string TestRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameNoCase(key, name)) {
      return value;
    }
  }
  return {};
}

bool TestRequest::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameNoCase(key, name)) {
      return true;
    }
  }
  return false;
}

struct HttpTestServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool started = false;  // the server's threads are all there
  bool stallsReleased = false;
  std::map<std::string, TestHandler> routes;
  TestHandler fallback;
  std::vector<TestRequest> requests;

  // Waits until the time passes or the server ends; true when the full time passed.
  bool Delay(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, time, [this] { return stopping; });
  }

  // A stall: waits until ReleaseStalls, the server's end or kMaxStall.
  void Stall() {
    std::unique_lock lock(mutex);
    // stallsReleased is not set back, so after ReleaseStalls later stalls return at once.
    wake.wait_for(lock, kMaxStall, [this] { return stopping || stallsReleased; });
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    // The server answers byte ranges only as a route scripts them (its Range header, a 206 of its
    // own): the library's own cutting of the body to the ranges asked for is switched off. The
    // request is the library's object, which reads its ranges again only to cut the answer.
    const_cast<httplib::Request&>(req).ranges.clear();
    TestRequest request;
    request.method = req.method;
    request.target = req.target;
    request.path = req.path;
    request.remotePort = req.remote_port;
    request.body = req.body;
    for (const auto& [name, value] : req.headers) {
      // The library adds these four itself; the client did not send them.
      if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
          name != "LOCAL_PORT") {
        request.headers.emplace_back(name, value);
      }
    }
    TestHandler handler;
    {
      // The request is logged before it is answered, so a test that has the answer finds it in
      // Requests. The handler is copied and runs without the lock, so it may call this server's
      // methods, and Route may replace it meanwhile. Handlers can run on several threads at once.
      std::lock_guard lock(mutex);
      requests.push_back(request);
      auto it = routes.find(req.path);
      if (it != routes.end()) {
        handler = it->second;
      } else {
        handler = fallback;
      }
    }
    TestResponse answer;
    if (handler) {
      handler(request, answer);
    } else {
      answer.status = 404;
      answer.body = "Not Found";
    }
    if (answer.delayMs > 0 && !Delay(std::chrono::milliseconds(answer.delayMs))) {
      // The server is ending: a cut at 0 keeps the body from being sent.
      answer.truncateAfterBytes = 0;
    }
    if (answer.stallBeforeHeaders) {
      // Once the stall is over the client gets a bare 500; the status, headers and body the
      // handler set are not used.
      Stall();
      res.status = 500;
      res.set_header("Connection", "close");
      return;
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
      res.set_header(name.c_str(), value);
    }
    const bool shaped = answer.stallAfterBytes != TestResponse::kWhole ||
                        answer.truncateAfterBytes != TestResponse::kWhole;
    if (answer.body.empty() && !shaped && !answer.chunked) {
      res.set_content("", answer.contentType.c_str());
      return;
    }
    // The provider runs after Handle has returned, so it must own the body. The shared pointer
    // lets copies of the lambda share one string.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    const std::size_t stallAt = answer.stallAfterBytes;
    const std::size_t cutAt = answer.truncateAfterBytes;
    // offset counts the body bytes sent so far.
    auto provide = [this, body, stallAt, cutAt](std::size_t offset, httplib::DataSink& sink) {
      // With a body of 10 bytes and stallAt 4, the first call writes bytes 0 to 3 and the next, at
      // offset 4, stalls and then drops the connection. The other 6 bytes are not sent even after
      // ReleaseStalls.
      const std::size_t limit = std::min({body->size(), stallAt, cutAt});
      if (offset < limit) {
        return sink.write(body->data() + offset, limit - offset);
      }
      if (offset >= body->size()) {
        sink.done();  // reached only when chunked
        return true;
      }
      if (stallAt != TestResponse::kWhole) {
        Stall();
      }
      return false;  // drops the connection
    };
    // Chunked, a cut shows as a missing last chunk. Otherwise Content-Length gives the whole
    // body's size, and a cut shows as missing bytes.
    if (answer.chunked) {
      res.set_chunked_content_provider(answer.contentType.c_str(), provide);
    } else {
      res.set_content_provider(body->size(), answer.contentType.c_str(),
                               [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return provide(offset, sink);
                               });
    }
  }
};

HttpTestServer::HttpTestServer() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.server.set_tcp_nodelay(true);
  impl.server.set_keep_alive_timeout(kKeepAliveSeconds);
  impl.server.set_keep_alive_max_count(kKeepAliveRequests);
  auto handle = [&impl](const httplib::Request& req, httplib::Response& res) {
    impl.Handle(req, res);
  };
  impl.server.Get(".*", handle);
  impl.server.Post(".*", handle);
  // Binding here, before the thread starts, makes the port known when the constructor returns.
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) {
    throw std::runtime_error("test server: cannot bind to 127.0.0.1");
  }
  // The server says it runs before it starts the threads that answer; the constructor returns
  // only once they are all there, so that a test that counts the threads of the process before
  // and after a run counts them in both.
  impl.server.new_task_queue = [&impl] {
    // The library takes ownership of the pool and deletes it. started is set only after the pool's
    // constructor has returned.
    auto* pool = new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
    {
      std::lock_guard lock(impl.mutex);
      impl.started = true;
    }
    impl.wake.notify_all();
    return pool;
  };
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  std::unique_lock lock(impl.mutex);
  // The predicate covers a pool that was ready before this wait began, whose notification would
  // otherwise be missed.
  impl.wake.wait_for(lock, kStartLimit, [&impl] { return impl.started; });
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // Set and announced before the server is stopped: handlers in Delay or Stall hold threads that
    // the join has to wait for, for up to kMaxStall if nothing woke them.
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
}

int HttpTestServer::Port() const {
  return impl_->port;
}

std::string HttpTestServer::BaseUrl(std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(impl_->port);
}

std::string HttpTestServer::Url(std::string_view path, std::string_view host) const {
  return BaseUrl(host) + std::string(path);
}

void HttpTestServer::Route(std::string path, TestHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)] = std::move(handler);
}

void HttpTestServer::Fallback(TestHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

void HttpTestServer::Serve(std::string path, std::string body, std::string contentType) {
  // The handler owns body and contentType and copies them into each response, since it may be
  // called many times.
  Route(std::move(path), [body = std::move(body), contentType = std::move(contentType)](
                             const TestRequest&, TestResponse& response) {
    response.body = body;
    response.contentType = contentType;
  });
}

void HttpTestServer::Redirect(std::string path, std::string location, int status) {
  Route(std::move(path),
        [location = std::move(location), status](const TestRequest&, TestResponse& response) {
          response.status = status;
          response.headers.emplace_back("Location", location);
          response.body = "moved";
        });
}

void HttpTestServer::Error(std::string path, int status, std::string body) {
  Route(std::move(path),
        [status, body = std::move(body)](const TestRequest&, TestResponse& response) {
          response.status = status;
          response.body = body;
        });
}

std::vector<TestRequest> HttpTestServer::Requests() const {
  // Returns a copy, so the test can go through it while more requests arrive.
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t HttpTestServer::RequestCount(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::size_t count = 0;
  // Counted from the log, so ClearRequests brings it back to 0.
  for (const TestRequest& request : impl_->requests) {
    count += request.path == path ? 1 : 0;
  }
  return count;
}

std::size_t HttpTestServer::ConnectionCount() const {
  std::lock_guard lock(impl_->mutex);
  // Connections are told apart by the client's port: three requests from ports 5001, 5001 and 5002
  // count as 2. A connection that sent no request is not counted, and a port used again later
  // counts once.
  std::set<int> ports;
  for (const TestRequest& request : impl_->requests) {
    ports.insert(request.remotePort);
  }
  return ports.size();
}

void HttpTestServer::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

void HttpTestServer::ReleaseStalls() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stallsReleased = true;
  }
  impl_->wake.notify_all();
}

}  // namespace tarnwick::test
