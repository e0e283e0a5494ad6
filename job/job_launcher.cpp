/*
 * Runs one job at a time on a thread it owns, with starting and joining under one mutex and the
 * stop source under another. That split lets a stop get through while a join is waiting for the
 * job.
 */
#include "job/job_launcher.h"

#include <system_error>
#include <utility>

#include "job/run_job.h"

namespace tarnwick {

JobLauncher::~JobLauncher() {
  Stop();
  Join();
}

bool JobLauncher::Start(JobRequest request, JobObserver& observer, Finished onFinished) {
  std::lock_guard lock(mutex_);
  if (running_.load()) {
    return false;
  }
  if (thread_.joinable()) {
    thread_.join();
  }
  {
    std::lock_guard stopLock(stopMutex_);
    // A stop source stays stopped once asked, so each job needs a new one.
    stop_ = std::stop_source();
    request.stop = stop_.get_token();
  }
  running_.store(true);
  try {
    thread_ = std::thread(
        [this, request = std::move(request), &observer, finished = std::move(onFinished)] {
          // Stored before running_ turns false and before the callback reads it.
          result_ = RunJob(request, observer);
          running_.store(false);
          if (finished) {
            finished(result_);
          }
        });
  } catch (const std::system_error&) {
    running_.store(false);
    return false;
  }
  return true;
}

void JobLauncher::Stop() {
  std::lock_guard lock(stopMutex_);
  stop_.request_stop();  // a job that has ended already takes no notice
}

void JobLauncher::Join() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace tarnwick
