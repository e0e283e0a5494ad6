#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

// One program started as a child process in workDir, its stdout and stderr going to files there
// ("stdout.txt", "stderr.txt"). Waiting reaps it with wait4, so the test learns how it ended
// and the most memory it held: Linux counts the resident memory of the process it was started
// from too (the test's own, a few megabytes), so the peak is an upper bound. A child still
// running when the object goes is killed.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& workDir, const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return started_; }
  void Signal(int signal) const;

  // Waits at most limit for the child to end; one still running then is killed (Killed() true).
  // True when it ended by itself.
  bool WaitFor(std::chrono::milliseconds limit);

  // After WaitFor: its exit status (-1 when it did not exit normally), the signal that ended it
  // (0 when none), its peak resident memory in bytes, and the time from start to end.
  int ExitCode() const { return exitCode_; }
  int TermSignal() const { return termSignal_; }
  bool Killed() const { return killed_; }
  long long PeakRssBytes() const { return peakRss_; }
  std::chrono::milliseconds Elapsed() const { return elapsed_; }

  std::string Out() const;
  std::string Err() const;

 private:
  void Reap(int options);

  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  bool started_ = false;
  bool reaped_ = false;
  bool killed_ = false;
  int exitCode_ = -1;
  int termSignal_ = 0;
  long long peakRss_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds elapsed_{0};
};

}  // namespace tarnwick::test
