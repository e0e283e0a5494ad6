#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/network.h"
#include "tests/support/http_test_server.h"

namespace tarnwick::test {

// Sites of any name on one loopback test server, for cookie tests through the real client: the
// session's requests go through the server as their proxy, so "http://home.example.org:8888/x"
// reaches it with its whole address (a site over plain http), while the loopback names
// (Local(), Ip()) reach it directly (secure origins, as browsers count loopback). Each address
// answers with what Serve gave it, anything else with an empty page.
class CookieSites {
 public:
  struct Answer {
    std::vector<std::string> setCookies;  // the Set-Cookie lines, in order
    int status = 200;
    std::string location;  // a Location line when not empty
  };
  // One request as the server received it.
  struct Sent {
    std::string address;  // the whole address the client asked for
    std::string cookie;   // its Cookie header; empty when it had none
    std::size_t cookieLines = 0;
  };

  CookieSites();
  ~CookieSites();

  // "http://localhost:<port>" and "http://127.0.0.1:<port>".
  std::string Local() const;
  std::string Ip() const;

  // address: the whole address, with its query; "{local}" and "{ip}" stand for Local() and Ip().
  void Serve(const std::string& address, Answer answer);
  // A page that sets these cookies.
  void Serve(const std::string& address, std::vector<std::string> setCookies);
  // Fetches address as a picture is fetched (one attempt); false when that failed.
  bool Fetch(const std::string& address);
  // The requests so far, in order; how many asked for address.
  std::vector<Sent> Requests() const;
  std::size_t Count(const std::string& address) const;
  // The Cookie header the latest request carried ("<no request>" before the first).
  std::string LastCookie() const;

  NetworkSession& Session() { return session_; }
  // address with "{local}" and "{ip}" replaced.
  std::string Expand(std::string address) const;

 private:
  HttpTestServer server_;
  NetworkSession session_;  // ends before the server
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
};

}  // namespace tarnwick::test
