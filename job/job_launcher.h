#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "job/job_observer.h"
#include "job/job_request.h"
#include "job/job_result.h"

namespace tarnwick {

// What the front end tells the user when no thread could be started for a job.
inline constexpr char16_t kMsgJobThreadFailed[] = u"无法启动下载任务";

// One job at a time on a thread of its own, for a front end that must not wait for it (the
// window). Owns the job thread: it is joined before the next job starts and on destruction,
// never detached. Start, Stop and Running may be called from any thread; Join and Result from
// any thread but the job's own.
class JobLauncher {
 public:
  // Called on the job thread as the very last step of a job, after RunJob has returned, with
  // what it answered: the job calls its observer no more. A window that must not wait for the
  // job thread posts itself a call from here and joins then.
  using Finished = std::function<void(const JobResult& result)>;

  JobLauncher() = default;
  // Stops a running job and waits for it.
  ~JobLauncher();
  JobLauncher(const JobLauncher&) = delete;
  JobLauncher& operator=(const JobLauncher&) = delete;

  // Starts RunJob(request, observer) on a new thread, after joining the thread of the job
  // before (which must have ended: a running job is not replaced, and Start answers false). The
  // request's stop token is replaced by one of the launcher's, which Stop cancels. False, with
  // nothing started, when a job is running or no thread could be started. observer must outlive
  // the job.
  bool Start(JobRequest request, JobObserver& observer, Finished onFinished = {});

  // Asks the running job to stop (see JobRequest::stop); nothing when none runs. Never waits
  // for the job, so an observer may call it from the job thread.
  void Stop();

  // Whether a job was started and RunJob has not yet returned.
  bool Running() const { return running_.load(); }

  // Waits until the job thread (if any) has ended. Not from the job thread itself.
  void Join();

  // What the last job answered; valid after Join until the next Start.
  const JobResult& Result() const { return result_; }

 private:
  std::mutex mutex_;  // guards thread_
  std::thread thread_;
  std::mutex stopMutex_;  // guards stop_ (taken after mutex_ where both are)
  std::stop_source stop_{std::nostopstate};
  std::atomic<bool> running_{false};
  JobResult result_;  // written by the job thread; read after Join
};

}  // namespace tarnwick
