/*
 * Plays scripted raw bytes to TCP clients on loopback. The acceptor thread takes connections and
 * starts a thread for each, which reads the request path, copies that path's script and runs its
 * steps until one returns false. One mutex guards the stop flag, the routes, the counts, the open
 * descriptors and the thread list. Shutdown sets the flag, shuts the open sockets down and wakes
 * the waiters, then joins the acceptor before the connection threads.
 */
#include "tests/support/fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tarnwick::test {
namespace {

constexpr std::size_t kMaxRequestHead = 64 * 1024;
// Bounds each poll, so a thread on a silent socket looks at stopping again after about this long.
constexpr int kPollMs = 50;
// No stall or wait lasts longer than this, so a forgotten case cannot hang a test for ever.
constexpr auto kMaxStall = std::chrono::seconds(120);

std::string StatusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

struct FaultServer::Impl {
  int listenFd = -1;
  int port = 0;
  std::thread acceptor;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, std::vector<Step>> routes;
  std::map<std::string, std::size_t> counts;
  std::set<int> open;  // connections being served
  std::vector<std::thread> connections;

  bool Stopping() const {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Waits until the time passes or the server ends; false when it ends.
  bool Pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, hence the negation. A pause begun after the stop
    // returns false at once.
    return !wake.wait_for(lock, time, [this] { return stopping; });
  }

  // Sends all of bytes; false when the client went away or the server ends.
  bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      // Polling first lets the loop notice the stop while the client does not read. The socket is
      // a blocking one, so a large send may still wait inside send; the destructor's shutdown ends
      // that wait.
      pollfd p{fd, POLLOUT, 0};
      const int ready = poll(&p, 1, kPollMs);
      if (Stopping()) {
        return false;
      }
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready <= 0) {
        continue;
      }
      // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
      // and by default end the test process.
      const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) {
        continue;
      }
      if (sent <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // The path of the request on fd (target without the query); empty when none came.
  std::string ReadPath(int fd) {
    std::string head;
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The head may come in several pieces, so reading goes on until the blank line, the size limit
    // or the 10 seconds. At the size limit the path is still taken from what was read.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
      if (Stopping() || std::chrono::steady_clock::now() > until) {
        return {};
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, kPollMs) <= 0) {
        continue;
      }
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return {};
      }
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t start = head.find(' ');
    if (start == std::string::npos) {
      return {};
    }
    // For "GET /a?b=1 HTTP/1.1" start is 3 and end is 6, so the result is the 2 characters "/a".
    // With no end found, substr gets npos and takes the rest.
    const std::size_t end = head.find_first_of(" ?", start + 1);
    return head.substr(start + 1, end == std::string::npos ? end : end - start - 1);
  }

  // Runs a step; false ends the connection at once (reset done, client gone or server ending).
  bool Run(int fd, const Step& step) {
    switch (step.kind) {
      case Step::Kind::Send:
        return SendAll(fd, step.bytes);
      case Step::Kind::Trickle:
        // Five bytes with pieceBytes 2 go out as 2, 2 and 1, with two pauses between them.
        for (std::size_t i = 0; i < step.bytes.size(); i += step.pieceBytes) {
          if (i > 0 && !Pause(std::chrono::milliseconds(step.intervalMs))) {
            return false;
          }
          if (!SendAll(fd, std::string_view(step.bytes).substr(i, step.pieceBytes))) {
            return false;
          }
        }
        return true;
      case Step::Kind::Repeat: {
        // An empty pattern would never fill the block below.
        if (step.bytes.empty()) {
          return true;
        }
        std::string block;
        // Only whole copies are added, so one block follows another without breaking the pattern:
        // 3 bytes give a block of 262146, not 262144. Just the last send may cut a copy.
        while (block.size() < 256 * 1024) {
          block += step.bytes;
        }
        for (uint64_t left = step.total; left > 0;) {
          const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, block.size()));
          if (!SendAll(fd, std::string_view(block).substr(0, n))) {
            return false;
          }
          left -= n;
        }
        return true;
      }
      case Step::Kind::Wait:
        return Pause(std::chrono::milliseconds(step.intervalMs));
      case Step::Kind::Stall:
        // The result does not matter: steps after a stall are not run, whether the time passed or
        // the server ends.
        Pause(kMaxStall);
        return false;
      case Step::Kind::Reset: {
        // Linger switched on with a time of 0 makes the close in Serve drop unsent data and send
        // RST. Returning false leads straight to that close.
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        return false;
      }
    }
    return false;
  }

  void Serve(int fd) {
    const std::string path = ReadPath(fd);
    std::vector<Step> script;
    bool known = false;
    {
      // The script is copied, so Route may replace it meanwhile and the lock is not held while
      // sending. The count goes up before the first byte is sent, so a client that has its answer
      // finds its request counted.
      std::lock_guard lock(mutex);
      if (!path.empty()) {
        ++counts[path];
        auto it = routes.find(path);
        if (it != routes.end()) {
          script = it->second;
          known = true;
        }
      }
    }
    if (!path.empty() && !known) {
      script.push_back(Send(Response(404, "text/html", "Not Found")));
    }
    // When no path was read the script is empty: nothing is counted or sent, and the connection is
    // just closed.
    for (const Step& step : script) {
      if (!Run(fd, step)) {
        break;
      }
    }
    {
      // fd must leave open before it is closed. After close the number can be given out again, and
      // the destructor would shut down a descriptor that is not this connection's.
      std::lock_guard lock(mutex);
      open.erase(fd);
    }
    close(fd);
  }

  void Accept() {
    while (!Stopping()) {
      pollfd p{listenFd, POLLIN, 0};
      if (poll(&p, 1, kPollMs) <= 0) {
        continue;
      }
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        continue;
      }
      // The destructor sets stopping under this same lock. A new connection is thus either in open
      // before the destructor goes through it, or closed here; and connections gets no new thread
      // after the stop.
      std::lock_guard lock(mutex);
      if (stopping) {
        close(fd);
        return;
      }
      open.insert(fd);
      connections.emplace_back([this, fd] { Serve(fd); });
    }
  }
};

FaultServer::Step FaultServer::Send(std::string bytes) {
  Step step;
  step.kind = Step::Kind::Send;
  step.bytes = std::move(bytes);
  return step;
}

FaultServer::Step FaultServer::Trickle(std::string bytes, int intervalMs, std::size_t pieceBytes) {
  Step step;
  step.kind = Step::Kind::Trickle;
  step.bytes = std::move(bytes);
  step.intervalMs = intervalMs;
  // A piece of 0 bytes would keep the loop in Run from advancing.
  step.pieceBytes = std::max<std::size_t>(pieceBytes, 1);
  return step;
}

FaultServer::Step FaultServer::Repeat(std::string pattern, uint64_t total) {
  Step step;
  step.kind = Step::Kind::Repeat;
  step.bytes = std::move(pattern);
  step.total = total;
  return step;
}

FaultServer::Step FaultServer::Wait(int ms) {
  Step step;
  step.kind = Step::Kind::Wait;
  step.intervalMs = ms;
  return step;
}

FaultServer::Step FaultServer::Stall() {
  Step step;
  step.kind = Step::Kind::Stall;
  return step;
}

FaultServer::Step FaultServer::Reset() {
  Step step;
  step.kind = Step::Kind::Reset;
  return step;
}

std::string FaultServer::Head(int status, long long contentLength, std::string_view extraLines) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n";
  // The length is written as given and compared with no body: Head(200, 100) followed by 10 bytes
  // makes a response that ends 90 bytes early.
  if (contentLength >= 0) {
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  }
  head += extraLines;
  head += "Connection: close\r\n\r\n";
  return head;
}

std::string FaultServer::Response(int status, std::string_view contentType, std::string_view body,
                                  std::string_view extraLines) {
  std::string lines = "Content-Type: " + std::string(contentType) + "\r\n";
  lines += extraLines;
  return Head(status, static_cast<long long>(body.size()), lines) + std::string(body);
}

FaultServer::FaultServer() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
  address.sin_port = 0;
  socklen_t size = sizeof(address);
  if (impl.listenFd < 0 ||
      bind(impl.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(impl.listenFd, 64) != 0 ||
      getsockname(impl.listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (impl.listenFd >= 0) {
      close(impl.listenFd);
    }
    throw std::runtime_error("fault server: cannot listen on 127.0.0.1");
  }
  impl.port = ntohs(address.sin_port);
  // Started last, because Accept uses listenFd. The reference stays valid as Impl lives on the
  // heap until the destructor is done.
  impl.acceptor = std::thread([&impl] { impl.Accept(); });
}

FaultServer::~FaultServer() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mutex);
    impl.stopping = true;
    for (const int fd : impl.open) {
      // shutdown makes a blocked send or recv return but leaves the descriptor open; its
      // connection thread still closes it.
      shutdown(fd, SHUT_RDWR);
    }
  }
  impl.wake.notify_all();
  impl.acceptor.join();
  // No thread is added once the acceptor has ended.
  for (std::thread& connection : impl.connections) {
    connection.join();
  }
  // Closed only now, since the acceptor polls it until it ends.
  close(impl.listenFd);
}

int FaultServer::Port() const {
  return impl_->port;
}

std::string FaultServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void FaultServer::Route(std::string path, std::vector<Step> script) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)] = std::move(script);
}

void FaultServer::Serve(std::string path, std::string_view contentType, std::string_view body) {
  Route(std::move(path), {Send(Response(200, contentType, body))});
}

std::size_t FaultServer::RequestCount(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->counts.find(std::string(path));
  return it == impl_->counts.end() ? 0 : it->second;
}

}  // namespace tarnwick::test
