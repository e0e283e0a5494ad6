#pragma once

namespace tarnwick {

// The process's network set-up. Each program's main makes exactly one, on its main thread,
// before any other thread starts and before the first fetch; it must outlive every fetch. Its
// end closes the kept-alive connections, waits until the files of discarded bodies are freed
// (net/file_releaser.h) and releases the HTTP library.
class NetworkSession {
 public:
  NetworkSession();
  ~NetworkSession();
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  // False when the HTTP library could not be initialised; every fetch then fails.
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
};

// Whether fetches keep connections open for later requests to the same server (default on).
// Off makes every attempt open and close its own connection; meant for measurements. May be
// called from any thread; takes effect from the next attempt.
void SetConnectionReuse(bool enabled);
bool ConnectionReuse();

// Closes the connections kept open by idle transfer contexts (those in use keep theirs).
// Thread-safe. For a server about to go away, or a sign-out.
void CloseIdleConnections();

}  // namespace tarnwick
