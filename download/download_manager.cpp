#include "download/download_manager.h"

#include <sys/stat.h>

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "download/download_job.h"
#include "download/picture_names.h"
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

// One run of the manager: the slot table, the worker threads and their mailboxes.
//
// Protocol, all under mutex_: the manager puts a picture index into a slot's mailbox and wakes
// that slot's worker; the worker takes it, fetches without the lock, then marks the slot ended
// and wakes the manager. Only the manager clears "ended" and fills mailboxes.
class ManagerRun {
 public:
  ManagerRun(const WorkerThreadStarter& startThread, const std::vector<std::u16string>& names)
      : startThread_(startThread), listNames_(names.begin(), names.end()) {}

  ~ManagerRun() { Shutdown(false); }

  ManagerRun(const ManagerRun&) = delete;
  ManagerRun& operator=(const ManagerRun&) = delete;

  CancelToken& Token() { return cancel_; }

  // Hands picture index to slot s, starting the slot's worker thread on first use. When the
  // thread cannot be started the picture counts as finished and the slot as ended at once.
  void Assign(size_t s, size_t index) {
    Slot& slot = slots_[s];
    if (!slot.thread.joinable()) {
      bool started = false;
      try {
        started = startThread_(slot.thread, [this, s] { WorkerLoop(s); });
      } catch (...) {
        started = false;
      }
      if (!started) {
        PictureResult& result = TheDownloadJob().results[index];
        result.state = PictureState::Failed;
        result.reason = kReasonNoThread;
        finishedCount.fetch_add(1);
        std::lock_guard lock(mutex_);
        slot.busy = true;
        slot.ended = true;
        return;
      }
    }
    {
      std::lock_guard lock(mutex_);
      slot.mailbox = index;
      slot.busy = true;
    }
    slot.wake.notify_one();
  }

  // Sleeps until a busy slot has ended; answers the lowest such slot, now idle.
  size_t WaitForEnded() {
    std::unique_lock lock(mutex_);
    size_t found = kMaxDownloadSlots;
    managerWake_.wait(lock, [&] {
      for (size_t s = 0; s < kMaxDownloadSlots; ++s) {
        if (slots_[s].busy && slots_[s].ended) {
          found = s;
          return true;
        }
      }
      return false;
    });
    slots_[found].busy = false;
    slots_[found].ended = false;
    return found;
  }

  // Ends every worker: with cancel, running transfers are cancelled first. Joins all threads.
  void Shutdown(bool cancel) {
    if (cancel) {
      cancel_.Cancel();
    }
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    for (Slot& slot : slots_) {
      slot.wake.notify_one();
    }
    for (Slot& slot : slots_) {
      if (slot.thread.joinable()) {
        slot.thread.join();
      }
    }
  }

 private:
  struct Slot {
    std::thread thread;
    std::condition_variable wake;   // the worker sleeps here for its next picture
    std::optional<size_t> mailbox;  // next picture for this slot's worker
    bool busy = false;              // a picture was handed to the slot and not yet served
    bool ended = false;             // that picture has finished
  };

  void WorkerLoop(size_t s) {
    Slot& slot = slots_[s];
    // Kept for the life of the worker. A saved picture's body goes straight to its file, so the
    // fetcher holds only the response headers and stays small however large the pictures are.
    HttpFetcher fetcher;
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        slot.wake.wait(lock, [&] { return slot.mailbox.has_value() || quit_; });
        if (!slot.mailbox.has_value()) {
          return;
        }
        index = *slot.mailbox;
        slot.mailbox.reset();
      }
      // Only this worker writes this picture's entry; the vector is not resized during a run.
      TheDownloadJob().results[index] = DownPicWorker(index, &cancel_, fetcher, &listNames_);
      {
        std::lock_guard lock(mutex_);
        slot.ended = true;
      }
      managerWake_.notify_one();
    }
  }

  const WorkerThreadStarter& startThread_;
  const std::unordered_set<std::u16string> listNames_;  // every planned file name of the run
  CancelToken cancel_;
  std::mutex mutex_;
  std::condition_variable managerWake_;
  bool quit_ = false;
  std::array<Slot, kMaxDownloadSlots> slots_;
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

PictureResult DownPicWorker(size_t index, const CancelToken* cancel) {
  HttpFetcher fetcher;
  return DownPicWorker(index, cancel, fetcher);
}

PictureResult DownPicWorker(size_t index, const CancelToken* cancel, HttpFetcher& fetcher,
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
    request.minKiB = 0;
    request.maxKiB = 0xFFFFFFFFu;
    request.userAgent = job.userAgent;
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
      const bool saved = Fetch(request, fetcher, kFetchPicture, cancel);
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

uint32_t DownPicFunc() {
  return DownPicFunc(StartStdThread);
}

uint32_t DownPicFunc(const WorkerThreadStarter& startThread) {
  DownloadJob& job = TheDownloadJob();
  finishedCount.store(0);
  const size_t total = job.picUrls.size();
  const size_t slotCount = total < kMaxDownloadSlots ? total : kMaxDownloadSlots;
  uint64_t lastShown = static_cast<uint64_t>(total) + 1;
  job.results.assign(total, PictureResult{});
  if (slotCount == 0) {
    return 0;
  }

  runningFlag.store(1);
  bool stopped = false;
  {
    ManagerRun run(startThread, job.fileNames);
    {
      std::lock_guard lock(gCurrentMutex);
      gCurrentToken = &run.Token();
    }
    // A stop that came between the job's clearing of stopFlag and now still cancels.
    if (stopFlag.load() != 0) {
      run.Token().Cancel();
    }

    for (size_t k = 0; k < slotCount; ++k) {
      run.Assign(k, k);
    }
    size_t next = slotCount;
    for (;;) {
      const size_t s = run.WaitForEnded();
      if (stopFlag.load() != 0) {
        stopped = true;
        break;
      }
      if (next < total) {
        run.Assign(s, next);
        ++next;
      }
      const uint32_t done = finishedCount.load();
      const bool last = done >= total;
      if (job.notifyWnd != nullptr && (done != lastShown || last)) {
        job.notifyWnd->SetText(job.statusCtrlId, ProgressText(done, total));
        lastShown = done;
      }
      if (last) {
        break;
      }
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
