#include "download/download_manager.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "download/download_job.h"
#include "download/picture_names.h"
#include "download/post_process.h"
#include "download/save_containment.h"
#include "extract/window_ops.h"
#include "net/http_fetcher.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// The token of the manager that runs now (null between runs); guarded by gCurrentMutex.
std::mutex gCurrentMutex;
CancelToken* gCurrentToken = nullptr;

std::u16string ProgressText(uint64_t done, uint64_t total) {
  return u"已下载" + DecimalText(done) + u"/" + DecimalText(total) + u"......";
}

// The maximum of a picture that has no size bound: 4 TiB, as much as a request can name.
constexpr uint32_t kNoMaximumKiB = 0xFFFFFFFFu;

// The shortest time between two progress texts (the last one is shown at once).
constexpr std::chrono::milliseconds kProgressInterval{10};

// One run of the manager: the worker threads and the next picture to start.
//
// Worker k starts with picture k, then takes the next unstarted index from next_ itself, so a
// freed worker goes on without waiting for the manager. The manager only watches finishedCount
// for the progress text and the stop rule: a worker wakes it (under mutex_) when it waits for
// the next end, or, while it pauses between texts, when the last picture has finished.
class ManagerRun {
 public:
  ManagerRun(NetworkSession& session, const WorkerThreadStarter& startThread,
             const std::vector<std::u16string>& names, size_t total)
      : session_(session),
        startThread_(startThread),
        listNames_(names.begin(), names.end()),
        total_(total) {}

  ~ManagerRun() { Shutdown(false); }

  ManagerRun(const ManagerRun&) = delete;
  ManagerRun& operator=(const ManagerRun&) = delete;

  CancelToken& Token() { return cancel_; }

  // Starts workers 0 .. count - 1. The first picture of a worker whose thread cannot be started
  // counts as finished (it is not fetched); the other workers serve the rest, and when there is
  // none, every picture counts as finished.
  void Start(size_t count) {
    next_.store(count);
    bool anyStarted = false;
    for (size_t k = 0; k < count; ++k) {
      {
        std::lock_guard lock(mutex_);
        ++liveWorkers_;
      }
      bool started = false;
      try {
        started = startThread_(threads_[k], [this, k] { WorkerLoop(k); });
      } catch (...) {
        started = false;
      }
      if (!started) {
        PictureResult& result = TheDownloadJob().results[k];
        result.state = PictureState::Failed;
        result.reason = kReasonNoThread;
        finishedCount.fetch_add(1);
        std::lock_guard lock(mutex_);
        --liveWorkers_;
      } else {
        anyStarted = true;
      }
    }
    if (!anyStarted) {
      for (size_t index = next_.exchange(total_); index < total_; ++index) {
        PictureResult& result = TheDownloadJob().results[index];
        result.state = PictureState::Failed;
        result.reason = kReasonNoThread;
        finishedCount.fetch_add(1);
      }
    }
  }

  // finishedCount and whether a worker is left, read together: with no worker left, done is
  // final (each worker raises finishedCount before it leaves under mutex_).
  struct Progress {
    uint32_t done = 0;
    bool workersLeft = false;
  };

  // Sleeps until finishedCount is no longer shown or no worker is left.
  Progress WaitForProgress(uint32_t shown) {
    std::unique_lock lock(mutex_);
    waitingForEnd_ = true;
    managerWake_.wait(lock, [&] { return finishedCount.load() != shown || liveWorkers_ == 0; });
    waitingForEnd_ = false;
    return {finishedCount.load(), liveWorkers_ != 0};
  }

  // Sleeps for time, or less when every picture has finished or no worker is left first.
  void Pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    waitingForLast_ = true;
    managerWake_.wait_for(lock, time, [&] { return AllEnded(); });
    waitingForLast_ = false;
  }

  // Ends every worker: with cancel, running transfers are cancelled first and no worker starts
  // another picture. Joins all threads.
  void Shutdown(bool cancel) {
    if (cancel) {
      cancel_.Cancel();
    }
    for (std::thread& thread : threads_) {
      if (thread.joinable()) {
        thread.join();
      }
    }
  }

 private:
  // Under mutex_.
  bool AllEnded() const { return finishedCount.load() >= total_ || liveWorkers_ == 0; }

  void WorkerLoop(size_t index) {
    // Kept for the life of the worker. A saved picture's body goes straight to its file, so the
    // fetcher holds only the response headers and stays small however large the pictures are.
    HttpFetcher fetcher;
    for (;;) {
      // Only this worker writes this picture's entry; the vector is not resized during a run.
      TheDownloadJob().results[index] =
          DownPicWorker(session_, index, &cancel_, fetcher, &listNames_);
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        wake = waitingForEnd_ || (waitingForLast_ && finishedCount.load() >= total_);
      }
      if (wake) {
        managerWake_.notify_one();
      }
      if (stopFlag.load() != 0 || cancel_.Cancelled()) {
        break;
      }
      index = next_.fetch_add(1);
      if (index >= total_) {
        break;
      }
    }
    {
      std::lock_guard lock(mutex_);
      --liveWorkers_;
    }
    managerWake_.notify_one();
  }

  NetworkSession& session_;
  const WorkerThreadStarter& startThread_;
  const std::unordered_set<std::u16string> listNames_;  // every planned file name of the run
  const size_t total_;
  std::atomic<size_t> next_{0};  // the next picture not yet taken by a worker
  CancelToken cancel_;
  std::mutex mutex_;
  std::condition_variable managerWake_;
  size_t liveWorkers_ = 0;       // workers started and not yet left
  bool waitingForEnd_ = false;   // the manager waits for the next picture to end
  bool waitingForLast_ = false;  // the manager pauses; wake it when the last one ends
  std::array<std::thread, kMaxDownloadSlots> threads_;
};

}  // namespace

bool StartStdThread(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::u16string PictureSavePath(const std::u16string& saveDir, const std::u16string& fileName) {
  if (!fileName.empty() && fileName.front() == u'/') {
    return fileName;
  }
  return saveDir + fileName;
}

PictureResult DownPicWorker(NetworkSession& session, size_t index, const CancelToken* cancel) {
  HttpFetcher fetcher;
  return DownPicWorker(session, index, cancel, fetcher);
}

PictureResult DownPicWorker(NetworkSession& session, size_t index, const CancelToken* cancel,
                            HttpFetcher& fetcher,
                            const std::unordered_set<std::u16string>* listNames) {
  PictureResult result;
  try {
    const DownloadJob& job = TheDownloadJob();
    const std::u16string& name = job.fileNames[index];
    HttpRequest request(u"", u"", job.responseTimeoutMs);
    request.url = job.picUrls[index];
    if (!job.picHeaders.empty()) {
      request.extraHeaders = job.picHeaders[index];
    }
    request.savePath = PictureSavePath(job.saveDir, name);
    request.readTimeoutMs = job.stallTimeoutMs;
    request.minKiB = job.pictureLimits.minKiB;
    // A saved body without a maximum of the request's own would be held to a page's cap.
    request.maxKiB = job.pictureLimits.maxKiB != 0 ? job.pictureLimits.maxKiB : kNoMaximumKiB;
    request.totalTimeoutMs = job.pictureLimits.timeLimitMs;
    request.userAgent = job.userAgent;
    if (!job.keepNonPictures) {
      request.acceptBody = &IsPictureBody;  // an error page or a script is no N.jpg
    }
    struct stat info {};
    if (!IsInsideSaveFolder(job, request.savePath)) {
      result.state = PictureState::Failed;
      result.reason = kReasonOutsideSaveFolder;
    } else if (job.skipExisting && lstat(ToUtf8(request.savePath).c_str(), &info) == 0) {
      result.state = PictureState::Skipped;
      result.reason = kReasonSkipped;
    } else {
      std::u16string alternativeName;
      if (!job.skipExisting) {
        // The rule the picture list names pictures by, continued from the planned name.
        request.alternativePath = [&job, &alternativeName, listNames,
                                   parts = SplitNumberedName(name),
                                   n = uint64_t{0}](uint32_t) mutable {
          if (n < parts.n) {
            n = parts.n;
          }
          do {
            alternativeName = NumberedName(parts.stem, ++n, parts.extension);
          } while (listNames != nullptr && listNames->contains(alternativeName));
          std::u16string path = PictureSavePath(job.saveDir, alternativeName);
          return IsInsideSaveFolder(job, path) ? path : std::u16string();
        };
      }
      const bool saved = Fetch(session, request, fetcher, cancel);
      result.outcome = fetcher.outcome;
      if (saved) {
        result.state = PictureState::Saved;
        if (fetcher.savedPath != request.savePath) {
          result.newName = alternativeName;
        }
      } else if (result.outcome.failure == FetchFailure::Cancelled) {
        result.state = PictureState::Stopped;
        result.reason = kReasonStopped;
      } else if (result.outcome.failure == FetchFailure::FileExists && job.skipExisting) {
        result.state = PictureState::Skipped;
        result.reason = kReasonSkipped;
      } else {
        result.state = PictureState::Failed;
        // Saved into an album folder that could not be made, the picture fails for the
        // folder's reason, not for the missing folder it meets.
        if (result.outcome.failure == FetchFailure::Disk && !name.starts_with(u'/')) {
          const int cause = job.FileErrorCause(result.outcome.sysError);
          if (cause != result.outcome.sysError) {
            result.outcome.sysError = cause;
            result.outcome.detail = SystemErrorText(cause);
          }
        }
        result.reason = FailureReason(result.outcome);
      }
    }
    fetcher.responseHeaders.clear();
  } catch (...) {
    result.state = PictureState::Failed;
    result.reason = kReasonInternal;
  }
  finishedCount.fetch_add(1);
  return result;
}

uint32_t DownPicFunc(NetworkSession& session) {
  return DownPicFunc(session, StartStdThread);
}

uint32_t DownPicFunc(NetworkSession& session, const WorkerThreadStarter& startThread) {
  DownloadJob& job = TheDownloadJob();
  finishedCount.store(0);
  const size_t total = job.picUrls.size();
  const size_t slotCount = total < kMaxDownloadSlots ? total : kMaxDownloadSlots;
  job.results.assign(total, PictureResult{});
  if (slotCount == 0) {
    return 0;
  }

  runningFlag.store(1);
  bool stopped = false;
  {
    ManagerRun run(session, startThread, job.fileNames, total);
    {
      std::lock_guard lock(gCurrentMutex);
      gCurrentToken = &run.Token();
    }
    // A stop that came between the job's clearing of stopFlag and now still cancels.
    if (stopFlag.load() != 0) {
      run.Token().Cancel();
    }
    run.Start(slotCount);
    uint32_t shown = 0;
    for (;;) {
      const auto [done, workersLeft] = run.WaitForProgress(shown);
      if (stopFlag.load() != 0) {
        stopped = true;
        break;
      }
      if (job.notifyWnd != nullptr && done != shown) {
        job.notifyWnd->SetText(job.statusCtrlId, ProgressText(done, total));
      }
      shown = done;
      // Decided on the count just shown: the last workers may leave while its text is shown,
      // and their count is then shown in the next round.
      if (done >= total || !workersLeft) {
        break;
      }
      run.Pause(kProgressInterval);
    }
    {
      std::lock_guard lock(gCurrentMutex);
      gCurrentToken = nullptr;
    }
    run.Shutdown(stopped);
  }
  // Every worker has been joined: the results are complete.
  for (size_t i = 0; i < total; ++i) {
    PictureResult& result = job.results[i];
    if (result.state == PictureState::NotTried && stopped) {
      result.state = PictureState::Stopped;
      result.reason = kReasonStopped;
    }
    if (result.state == PictureState::Saved && !result.newName.empty()) {
      job.fileNames[i] = result.newName;
    }
  }
  runningFlag.store(0);
  return 0;
}

void CancelRunningDownloads() {
  std::lock_guard lock(gCurrentMutex);
  if (gCurrentToken != nullptr) {
    gCurrentToken->Cancel();
  }
}

}  // namespace tarnwick
