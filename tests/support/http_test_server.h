#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::test {

// One request as the server received it.
struct TestRequest {
  std::string method;
  std::string target;  // as sent: path and query, still percent-encoded
  std::string path;    // decoded path, without the query
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  int remotePort = 0;  // the client's port: one value per connection
  std::string body;    // the request body (a POST's form data)

  // The first value of a header (name compared without case); empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// What a route answers, and how.
struct TestResponse {
  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

  int status = 200;
  std::string body;
  std::string contentType = "text/html";
  std::vector<std::pair<std::string, std::string>> headers;  // extra lines, repeats allowed

  int delayMs = 0;                  // wait this long before answering
  bool stallBeforeHeaders = false;  // no answer until ReleaseStalls or the server's end
  // Send only this many body bytes (Content-Length still announces the whole body), then
  // stall until ReleaseStalls or the server's end, and drop the connection.
  std::size_t stallAfterBytes = kWhole;
  // Send only this many body bytes (Content-Length still announces the whole body), then drop
  // the connection at once.
  std::size_t truncateAfterBytes = kWhole;
  bool chunked = false;  // send the body chunked, without Content-Length
};

using TestHandler = std::function<void(const TestRequest&, TestResponse&)>;

// An HTTP/1.1 server on 127.0.0.1 at a free port, serving from its own threads for the life of
// the object. Routes match the decoded path exactly (GET, HEAD and POST); anything else goes to
// the fallback route, or answers 404. A request in absolute form, as sent to a proxy, has the whole
// address as its path, so the server can stand in for a proxy too. It never compresses on its own:
// a test that wants gzip serves gzip bytes and says so in a header, and it never answers a Range
// on its own: a route that takes ranges reads the Range header and answers its own 206. Connections
// are kept alive for about a second between requests. Every request is recorded before its route
// runs. All members are thread-safe; handlers run on server threads. A stall lasts at most two
// minutes. The destructor releases stalled answers and stops within about a second per connection a
// client still keeps open (close the client's idle connections first, with
// NetworkSession::CloseIdleConnections() of net/network.h or by ending the session, to make it
// quick).
class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const;
  // "http://127.0.0.1:<port>"; with host, that host name instead (e.g. "localhost").
  std::string BaseUrl(std::string_view host = "127.0.0.1") const;
  // BaseUrl() followed by path (which starts with "/").
  std::string Url(std::string_view path, std::string_view host = "127.0.0.1") const;

  // Adds or replaces the route for path.
  void Route(std::string path, TestHandler handler);
  // The handler of every path without a route of its own (instead of the 404).
  void Fallback(TestHandler handler);
  // Shorthands: a fixed body; a redirect to location; an error status with a body.
  void Serve(std::string path, std::string body, std::string contentType = "text/html");
  void Redirect(std::string path, std::string location, int status = 302);
  void Error(std::string path, int status, std::string body = {});

  // The requests received so far, in order; how many had this decoded path.
  std::vector<TestRequest> Requests() const;
  std::size_t RequestCount(std::string_view path) const;
  // The number of distinct client connections that sent requests.
  std::size_t ConnectionCount() const;
  void ClearRequests();

  // From now on nothing stalls: stalls in progress end at once and later ones do not wait
  // (either way the connection is dropped where the stall would be; an answer stalled before
  // its headers gets a 500 instead).
  void ReleaseStalls();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::test
