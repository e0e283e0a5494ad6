#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::test {

// A loopback TCP server on 127.0.0.1 at a free port that answers each request with a script of
// raw steps, for the faults an HTTP library will not produce on command: bytes trickled one at a
// time, a reset in the middle of a body, a Content-Length that is not the body's, a header block
// of a megabyte, hundreds of megabytes streamed from a pattern, no answer at all.
//
// Each connection is served by a thread of its own: the request head is read (at most 64 KiB),
// the route of its path (the target without the query) runs, and the connection is closed (no
// keep-alive). A path without a route answers 404. Requests are counted per path. The
// destructor ends stalls and waits, cuts connections that are still sending and joins every
// thread. All members are thread-safe.
class FaultServer {
 public:
  struct Step {
    enum class Kind { Send, Trickle, Repeat, Wait, Stall, Reset };
    Kind kind = Kind::Send;
    std::string bytes;   // Send, Trickle: the bytes; Repeat: the pattern
    uint64_t total = 0;  // Repeat: bytes to send in all
    int intervalMs = 0;  // Trickle: pause before each piece after the first; Wait: the pause
    std::size_t pieceBytes = 1;  // Trickle: bytes sent at a time
  };
  static Step Send(std::string bytes);
  // pieceBytes bytes, then a pause of intervalMs before each next piece.
  static Step Trickle(std::string bytes, int intervalMs, std::size_t pieceBytes = 1);
  // total bytes made of pattern repeated (the last copy cut), sent as fast as the client reads.
  static Step Repeat(std::string pattern, uint64_t total);
  static Step Wait(int ms);
  // Nothing more until the server ends.
  static Step Stall();
  // Ends the connection with a reset (RST) instead of an orderly close.
  static Step Reset();

  // The text of a response head: status line, "Content-Length: <contentLength>" unless it is
  // negative, the extra header lines (each ending in CR LF), "Connection: close", blank line.
  static std::string Head(int status, long long contentLength, std::string_view extraLines = {});
  // A whole response: Head with the body's own length, then the body.
  static std::string Response(int status, std::string_view contentType, std::string_view body,
                              std::string_view extraLines = {});

  FaultServer();
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  int Port() const;
  // "http://127.0.0.1:<port>" followed by path.
  std::string Url(std::string_view path) const;

  // Adds or replaces the script for path.
  void Route(std::string path, std::vector<Step> script);
  // Shorthand: one whole response.
  void Serve(std::string path, std::string_view contentType, std::string_view body);

  std::size_t RequestCount(std::string_view path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::test
