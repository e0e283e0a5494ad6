#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::test {

// An HTTPS server on 127.0.0.1 at a free port with a self-signed certificate made when it
// starts (an EC key, valid for a day, named 127.0.0.1), answering every path (GET and POST)
// with one fixed body, so a test can show that a client refuses a certificate nobody vouches for.
// Serves from its own threads for the life of the object.
class TlsTestServer {
 public:
  TlsTestServer(std::string body, std::string contentType);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // "https://127.0.0.1:<port>" followed by path.
  std::string Url(std::string_view path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::test
