/*
 * Runs a real aria2c daemon on a free loopback port for as long as an Aria2Process object lives.
 * The constructor tries to start it up to twice; each try picks a port, spawns the program and
 * polls until the port accepts a connection or the daemon ends. A positive pid_ marks a running
 * daemon that Kill still has to end and reap, while a failed try leaves its reason in error_.
 */
#include "tests/support/aria2_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

extern char** environ;

namespace tarnwick::test {
namespace {

// How long a daemon may take to listen on its port.
constexpr std::chrono::seconds kListenLimit{10};

// Walks the colon-separated entries. With "/a:/b" the first end is 2 and start becomes 3; the
// second end is capped at the length 5, start becomes 6 and the loop stops. An empty result means
// not found.
std::string FindAria2c() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/aria2c";
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Only opens and closes a TCP connection, so it shows that something listens there, not that RPC
// calls work.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

// The port in the address is left at 0, which makes the kernel choose a free one, and getsockname
// reads it back. Returns 0 on failure. The port is free again after close, so another process can
// take it before the daemon does.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return 0;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

Aria2Process::Aria2Process(std::filesystem::path folder, std::string secret,
                           std::vector<std::string> extraOptions)
    : folder_(std::move(folder)), secret_(std::move(secret)) {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  // A second try gets a new port, which helps if the first was taken in the meantime.
  for (int attempt = 0; attempt < 2 && pid_ <= 0; ++attempt) {
    StartOnce(extraOptions);
  }
}

Aria2Process::~Aria2Process() {
  Kill();
}

std::string Aria2Process::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc";
}

bool Aria2Process::StartOnce(const std::vector<std::string>& options) {
  const std::string program = FindAria2c();
  if (program.empty()) {
    error_ = "aria2c is not installed";
    return false;
  }
  port_ = FreeLoopbackPort();
  // The --stop-with-process option ties the daemon to this test process, so it ends even when the
  // destructor never runs.
  std::vector<std::string> args = {program,
                                   "--no-conf",
                                   "--enable-rpc",
                                   "--rpc-listen-all=false",
                                   "--rpc-listen-port=" + std::to_string(port_),
                                   "--rpc-secret=" + secret_,
                                   "--dir=" + folder_.string(),
                                   "--stop-with-process=" + std::to_string(getpid()),
                                   "--file-allocation=none",
                                   "--summary-interval=0",
                                   "--console-log-level=warn",
                                   "--no-netrc",
                                   "--all-proxy=",
                                   "--max-tries=1",
                                   "--log=" + (folder_ / "aria2.log").string(),
                                   "--log-level=notice"};
  args.insert(args.end(), options.begin(), options.end());
  // These point into the strings of args, which must not change or go away before the spawn. The
  // list has to end with a null pointer.
  std::vector<char*> pointers;
  for (std::string& arg : args) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  const std::string out = (folder_ / "console.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output is appended, so a second try keeps what the first one wrote. Descriptor 2 is copied
  // from 1 only after 1 has been redirected, so both reach the same file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error_ = "aria2c could not be started";
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + kListenLimit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // Checked before the port, since a foreign listener there would also accept. This call already
    // reaps the child, so pid_ stays unset and Kill has nothing to do.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      error_ = "aria2c ended before it listened (see " + out + ")";
      return false;
    }
    if (Accepts(port_)) {
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // SIGKILL cannot be ignored, so the blocking wait ends and leaves no zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  error_ = "aria2c did not listen within 10 s";
  return false;
}

void Aria2Process::Kill() {
  // The check matters because kill with -1 would signal every process the user may signal.
  // Resetting pid_ makes a second call, such as the destructor's, do nothing.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

}  // namespace tarnwick::test
