#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

// A real aria2 daemon ("aria2c --enable-rpc") on 127.0.0.1 at a free port, with its own folder
// (its default download folder and its log) and the given secret, for the life of the object.
// Start waits (bounded) until its JSON-RPC port accepts connections; a daemon that does not get
// there is killed and tried once more on another port. The daemon ends with the test process
// too (--stop-with-process), so a crashed test leaves none behind. The destructor kills it
// (SIGKILL) and reaps it.
class Aria2Process {
 public:
  // extraOptions go to aria2c as they are ("--max-concurrent-downloads=3").
  Aria2Process(std::filesystem::path folder, std::string secret,
               std::vector<std::string> extraOptions = {});
  ~Aria2Process();
  Aria2Process(const Aria2Process&) = delete;
  Aria2Process& operator=(const Aria2Process&) = delete;

  // False when aria2c could not be started or never listened; Error() then says why.
  bool Started() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>/jsonrpc".
  std::string Url() const;
  const std::filesystem::path& Folder() const { return folder_; }

  // Kills the daemon at once (SIGKILL), as a machine that goes away, and reaps it.
  void Kill();

 private:
  bool StartOnce(const std::vector<std::string>& options);

  std::filesystem::path folder_;
  std::string secret_;
  std::string error_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A TCP port of 127.0.0.1 that was free a moment ago (nothing listens on it).
int FreeLoopbackPort();

}  // namespace tarnwick::test
