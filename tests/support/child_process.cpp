/*
 * Starts a program with posix_spawn and learns how it ended from wait4. The constructor records
 * whether the spawn worked, WaitFor polls Reap until the child is gone or the limit passes, and
 * the destructor kills and reaps what is left. Once reaped_ is set the pid must not be signalled
 * again, since the kernel may give that number to another process.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace tarnwick::test {

ChildProcess::ChildProcess(const std::filesystem::path& workDir,
                           const std::vector<std::string>& argv)
    : out_(workDir / "stdout.txt"), err_(workDir / "stderr.txt") {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  // pointers holds addresses inside args, so args must not change between here and the spawn.
  for (std::string& a : args) {
    pointers.push_back(a.data());
  }
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  start_ = std::chrono::steady_clock::now();
  started_ = !args.empty() &&
             posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (started_ && !reaped_) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
}

void ChildProcess::Signal(int signal) const {
  if (started_ && !reaped_) {
    kill(pid_, signal);
  }
}

void ChildProcess::Reap(int options) {
  int status = 0;
  rusage usage{};
  // With WNOHANG this returns 0 while the child runs and no field changes; with 0 it blocks until
  // the child ends.
  const pid_t done = wait4(pid_, &status, options, &usage);
  if (done != pid_) {
    return;
  }
  reaped_ = true;
  elapsed_ = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start_);
  // A child ended by SIGKILL gives exitCode_ -1 and termSignal_ 9.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  termSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  peakRss_ = static_cast<long long>(usage.ru_maxrss) * 1024;  // ru_maxrss is in KiB
}

bool ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  if (!started_) {
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    Reap(WNOHANG);
    if (reaped_) {
      break;
    }
    if (std::chrono::steady_clock::now() >= end) {
      killed_ = true;
      kill(pid_, SIGKILL);
      Reap(0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // killed_ stays set, so a second call after a timeout returns false too.
  return !killed_;
}

std::string ChildProcess::Out() const {
  return ReadFileBytes(out_);
}

std::string ChildProcess::Err() const {
  return ReadFileBytes(err_);
}

}  // namespace tarnwick::test
