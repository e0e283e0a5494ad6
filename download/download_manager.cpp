#include "download/download_manager.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "download/download_job.h"
#include "download/host_gate.h"
#include "download/picture_names.h"
#include "download/post_process.h"
#include "download/save_containment.h"
#include "net/http_fetcher.h"
#include "text/ascii.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// The maximum of a picture that has no size bound: 4 TiB, as much as a request can name.
constexpr uint32_t kNoMaximumKiB = 0xFFFFFFFFu;

// The shortest time between two progress texts (the last one is shown at once).
constexpr std::chrono::milliseconds kProgressInterval{10};

using Clock = std::chrono::steady_clock;

// One run of the manager: the worker threads, the next picture to start, and what the workers
// have to tell the calling thread.
//
// Worker k starts with picture k, then takes the next unstarted index from next_ itself, so a
// freed worker goes on without waiting for the manager. The manager watches done_ for the
// progress text and the stop rule, and passes the workers' news on to the events: a worker
// queues it under mutex_ and wakes the manager when it waits for the next end or, while it
// pauses between texts, when the last picture has ended. While pictures are fetched the manager
// also wakes every kByteSampleInterval to look at their bytes.
class ManagerRun {
 public:
  ManagerRun(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
             const WorkerThreadStarter& startThread)
      : job_(job),
        session_(session),
        stop_(stop),
        startThread_(startThread),
        listNames_(job.fileNames),
        total_(job.picUrls.size()),
        gate_(HostPoliteness{job.perHost != 0 ? job.perHost : job.threadCount, job.waitMs,
                             job.randomWait}),
        attempts_(job.picUrls.size(), 0) {}

  ~ManagerRun() { Shutdown(); }

  ManagerRun(const ManagerRun&) = delete;
  ManagerRun& operator=(const ManagerRun&) = delete;

  // Starts workers 0 .. count - 1. The first picture of a worker whose thread cannot be started
  // ends at once (it is not fetched); the other workers serve the rest, and when there is none,
  // every picture ends so.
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
        EndWithoutThread(k);
        std::lock_guard lock(mutex_);
        --liveWorkers_;
      } else {
        anyStarted = true;
      }
    }
    if (!anyStarted) {
      for (size_t index = next_.exchange(total_); index < total_; ++index) {
        EndWithoutThread(index);
      }
    }
  }

  // The count of ended pictures and whether a worker is left, read together: with no worker
  // left, done is final (each worker counts its picture before it leaves under mutex_).
  struct Progress {
    size_t done = 0;
    bool workersLeft = false;
  };

  // Sleeps until done_ is no longer shown, no worker is left, or (while pictures are fetched)
  // the time to look at their bytes has come.
  Progress WaitForProgress(size_t shown) {
    std::unique_lock lock(mutex_);
    waitingForEnd_ = true;
    managerWake_.wait_for(lock, kByteSampleInterval,
                          [&] { return done_ != shown || liveWorkers_ == 0; });
    waitingForEnd_ = false;
    return {done_, liveWorkers_ != 0};
  }

  // Sleeps for time, or less when every picture has ended or no worker is left first.
  void Pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    waitingForLast_ = true;
    managerWake_.wait_for(lock, time, [&] { return AllEnded(); });
    waitingForLast_ = false;
  }

  // Hands what the workers have queued since the last call to events, in the order it
  // happened, and the bytes of the running pictures when it is time to look at them. Manager
  // thread; events are called without any lock held.
  void Report(DownloadEvents& events) {
    std::vector<Event> news;
    std::vector<Bytes> bytes;
    {
      std::lock_guard lock(mutex_);
      news.swap(news_);
      const Clock::time_point now = Clock::now();
      if (now - lastSample_ >= kByteSampleInterval) {
        lastSample_ = now;
        for (Slot& slot : slots_) {
          if (!slot.active) {
            continue;
          }
          const uint64_t received = slot.progress.received.load(std::memory_order_relaxed);
          const uint64_t total = slot.progress.total.load(std::memory_order_relaxed);
          if (received != slot.shownReceived || total != slot.shownTotal) {
            slot.shownReceived = received;
            slot.shownTotal = total;
            bytes.push_back({slot.index, received, total});
          }
        }
      }
    }
    for (const Event& event : news) {
      if (event.ended) {
        events.OnPictureEnded(event.index, job_.results[event.index]);
      } else {
        events.OnPictureStarted(event.index);
      }
    }
    for (const Bytes& sample : bytes) {
      events.OnPictureBytes(sample.index, sample.received, sample.total);
    }
  }

  // Joins every worker. Running transfers end by themselves, or at once when stop_ is cancelled.
  void Shutdown() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) {
        thread.join();
      }
    }
  }

 private:
  // A picture put back, and when it may be tried again.
  struct Later {
    Clock::time_point at;
    size_t index = 0;
  };
  // A worker waiting for a put-back picture looks at the stop request this often.
  static constexpr std::chrono::milliseconds kStopPoll{25};

  // A worker's news: picture index started, or ended.
  struct Event {
    size_t index = 0;
    bool ended = false;
  };
  struct Bytes {
    size_t index = 0;
    uint64_t received = 0;
    uint64_t total = 0;
  };
  // The picture a worker fetches now and how far its body has come. index and active are
  // guarded by mutex_, as are the values last reported; progress is written by the fetch.
  struct Slot {
    size_t index = 0;
    bool active = false;
    uint64_t shownReceived = 0;
    uint64_t shownTotal = 0;
    TransferProgress progress;
  };

  // Under mutex_.
  bool AllEnded() const { return done_ >= total_ || liveWorkers_ == 0; }

  void EndWithoutThread(size_t index) {
    PictureResult& result = job_.results[index];
    result.state = PictureState::kFailed;
    result.reason = kReasonNoThread;
    std::lock_guard lock(mutex_);
    ++done_;
    news_.push_back({index, true});
  }

  // The next picture for a worker that is free: a put-back one whose time has come, else the
  // next unstarted one, else (while put-back ones are left) the first of those once its time
  // comes. False when there is none left or a stop was seen.
  bool TakeNext(size_t& index) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stop_.Cancelled()) {
        return false;
      }
      const Clock::time_point now = Clock::now();
      auto ready = std::min_element(later_.begin(), later_.end(),
                                    [](const Later& a, const Later& b) { return a.at < b.at; });
      if (ready != later_.end() && ready->at <= now) {
        index = ready->index;
        later_.erase(ready);
        return true;
      }
      const size_t next = next_.load();
      if (next < total_) {
        next_.store(next + 1);
        index = next;
        return true;
      }
      if (ready == later_.end()) {
        return false;
      }
      // Woken early by a stop (polled) or a picture put back sooner.
      workerWake_.wait_until(lock, std::min(ready->at, now + kStopPoll));
    }
  }

  // Puts picture index back when its fetch failed for a passing cause and it has tries left;
  // true when it was put back (it has not ended). Worker thread, the picture's own.
  bool PutBack(size_t index, const PictureResult& result) {
    if (result.state != PictureState::kFailed || !result.outcome.Transient() || stop_.Cancelled()) {
      return false;
    }
    uint32_t& attempts = attempts_[index];
    ++attempts;
    if (attempts > job_.retries) {
      return false;
    }
    thread_local std::minstd_rand random{std::random_device{}()};
    const double jitter = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    const auto delay = RetryDelay(job_, attempts, result.retryAfterMs, jitter);
    {
      std::lock_guard lock(mutex_);
      later_.push_back({Clock::now() + delay, index});
    }
    workerWake_.notify_all();
    return true;
  }

  void WorkerLoop(size_t index) {
    Slot& slot = slots_[index];
    // Kept for the life of the worker, with its transfer handle (the session outlives the
    // run). A saved picture's body goes straight to its file, so the fetcher holds only the
    // response headers and stays small however large the pictures are.
    HttpFetcher fetcher;
    // A handle of its own keeps its own connections: with fewer transfers a host than workers,
    // the handles go back to the session's pool after each picture, so that a host sees no more
    // connections than transfers at once.
    fetcher.keepTransfer = job_.perHost == 0 || job_.perHost >= job_.threadCount;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        slot.index = index;
        slot.active = true;
        slot.shownReceived = 0;
        slot.shownTotal = 0;
        slot.progress.received.store(0, std::memory_order_relaxed);
        slot.progress.total.store(0, std::memory_order_relaxed);
        news_.push_back({index, false});
      }
      // Only this worker writes this picture's entry; the vector is not resized during a run.
      job_.results[index] = DownloadPicture(job_, session_, index, &stop_, fetcher, &listNames_,
                                            &slot.progress, &gate_);
      const bool putBack = PutBack(index, job_.results[index]);
      if (putBack) {
        job_.results[index] = PictureResult{};
      }
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        slot.active = false;
        if (!putBack) {
          ++done_;
          news_.push_back({index, true});
        }
        wake = waitingForEnd_ || (waitingForLast_ && done_ >= total_);
      }
      if (wake) {
        managerWake_.notify_one();
      }
      if (!TakeNext(index)) {
        break;
      }
    }
    {
      std::lock_guard lock(mutex_);
      --liveWorkers_;
    }
    managerWake_.notify_one();
    workerWake_.notify_all();
  }

  DownloadJob& job_;
  NetworkSession& session_;
  const CancelToken& stop_;
  const WorkerThreadStarter& startThread_;
  const NameSet listNames_;  // every planned file name of the run
  const size_t total_;
  std::atomic<size_t> next_{0};  // the next picture not yet taken by a worker
  std::mutex mutex_;             // guards everything below but the threads
  std::condition_variable managerWake_;
  std::condition_variable workerWake_;  // a picture was put back, or a worker left
  HostGate gate_;
  std::vector<uint32_t> attempts_;  // the failed tries of each picture; its worker's own
  std::vector<Later> later_;        // the pictures put back
  size_t done_ = 0;                 // pictures ended
  size_t liveWorkers_ = 0;          // workers started and not yet left
  bool waitingForEnd_ = false;      // the manager waits for the next picture to end
  bool waitingForLast_ = false;     // the manager pauses; wake it when the last one ends
  std::vector<Event> news_;
  Clock::time_point lastSample_ = Clock::now();
  std::array<Slot, kMaxDownloadSlots> slots_;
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

std::u16string DownloadedText(uint64_t done, uint64_t total) {
  return u"已下载" + DecimalText(done) + u"/" + DecimalText(total) + u"......";
}

int64_t RetryAfterMs(std::u16string_view headers, int64_t now) {
  constexpr std::u16string_view kHeader = u"retry-after:";
  std::size_t start = 0;
  while (start < headers.size()) {
    std::size_t end = headers.find(u'\n', start);
    if (end == std::u16string_view::npos) {
      end = headers.size();
    }
    std::u16string_view line = headers.substr(start, end - start);
    start = end + 1;
    if (line.size() < kHeader.size() ||
        !EqualsNoCase(ToUtf8(std::u16string(line.substr(0, kHeader.size()))), "retry-after:")) {
      continue;
    }
    std::string value = ToUtf8(std::u16string(line.substr(kHeader.size())));
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
      value.pop_back();
    }
    const std::size_t first = value.find_first_not_of(" \t");
    value.erase(0, first == std::string::npos ? value.size() : first);
    if (value.empty()) {
      return -1;
    }
    if (value.find_first_not_of("0123456789") == std::string::npos) {
      if (value.size() > 9) {
        return int64_t{999999999} * 1000;
      }
      return std::stoll(value) * 1000;
    }
    // An HTTP date: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), or the obsolete RFC 850
    // form ("Sunday, 06-Nov-94 08:49:37 GMT").
    for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT"}) {
      tm parts{};
      const char* rest = strptime(value.c_str(), format, &parts);
      if (rest != nullptr && *rest == '\0') {
        const int64_t at = timegm(&parts);
        return at <= now ? 0 : (at - now) * 1000;
      }
    }
    return -1;
  }
  return -1;
}

std::chrono::milliseconds RetryDelay(const DownloadJob& job, uint32_t attempt, int64_t retryAfterMs,
                                     double random) {
  if (retryAfterMs >= 0) {
    return std::chrono::milliseconds{std::min<int64_t>(retryAfterMs, job.retryAfterLimitMs)};
  }
  uint64_t delay = job.retryBaseMs;
  for (uint32_t i = 1; i < attempt && delay < job.retryMaxMs; ++i) {
    delay *= 2;
  }
  delay = std::min<uint64_t>(delay, job.retryMaxMs);
  delay += static_cast<uint64_t>(static_cast<double>(delay) / 4 * std::clamp(random, 0.0, 1.0));
  return std::chrono::milliseconds{delay};
}

PictureResult DownloadPicture(const DownloadJob& job, NetworkSession& session, size_t index,
                              const CancelToken* cancel) {
  HttpFetcher fetcher;
  return DownloadPicture(job, session, index, cancel, fetcher);
}

PictureResult DownloadPicture(const DownloadJob& job, NetworkSession& session, size_t index,
                              const CancelToken* cancel, HttpFetcher& fetcher,
                              const NameSet* listNames, TransferProgress* progress,
                              HostGate* gate) {
  PictureResult result;
  try {
    const std::u16string& name = job.fileNames[index];
    HttpRequest request(u"", u"", job.responseTimeoutMs);
    request.url = job.picUrls[index];
    request.extraHeaders = job.HeaderOf(index);
    request.savePath = PictureSavePath(job.saveDir, name);
    request.readTimeoutMs = job.stallTimeoutMs;
    request.minKiB = job.pictureLimits.minKiB;
    // A saved body without a maximum of the request's own would be held to a page's cap.
    request.maxKiB = job.pictureLimits.maxKiB != 0 ? job.pictureLimits.maxKiB : kNoMaximumKiB;
    request.totalTimeoutMs = job.pictureLimits.timeLimitMs;
    request.userAgent = job.userAgent;
    if (job.limitRate != 0) {
      // Shared out among the transfers that run at once.
      const uint64_t transfers = std::clamp<uint64_t>(
          std::min<uint64_t>(job.threadCount, job.picUrls.size()), 1, kMaxDownloadSlots);
      request.maxBytesPerSec = std::max<uint64_t>(job.limitRate / transfers, 1);
    }
    if (!job.keepNonPictures) {
      request.acceptBody = &IsPictureBody;  // an error page or a script is no N.jpg
    }
    request.progress = progress;
    request.resumable = true;  // a cut transfer goes on where it ended, in this run or the next
    struct stat info {};
    if (!IsInsideSaveFolder(job, request.savePath)) {
      result.state = PictureState::kFailed;
      result.reason = kReasonOutsideSaveFolder;
    } else if (index < job.done.size() && job.done[index] != 0) {
      result.state = PictureState::kSkipped;
      result.reason = kReasonArchived;
    } else if (job.skipExisting && lstat(ToUtf8(request.savePath).c_str(), &info) == 0) {
      result.state = PictureState::kSkipped;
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
          } while (listNames != nullptr && listNames->Contains(alternativeName));
          std::u16string path = PictureSavePath(job.saveDir, alternativeName);
          return IsInsideSaveFolder(job, path) ? path : std::u16string();
        };
      }
      const std::string host = gate != nullptr ? HostKeyOf(request.url) : std::string();
      bool saved = false;
      if (gate != nullptr && !gate->Enter(host, cancel)) {
        fetcher.outcome = FetchOutcome{};
        fetcher.outcome.failure = FetchFailure::kCancelled;
      } else {
        saved = Fetch(session, request, fetcher, cancel);
        if (gate != nullptr) {
          gate->Leave(host);
          if (fetcher.outcome.failure == FetchFailure::kHttpStatus &&
              fetcher.outcome.httpStatus == 429) {
            gate->Throttle(host);
          }
        }
      }
      result.outcome = fetcher.outcome;
      if (saved) {
        result.state = PictureState::kSaved;
        result.bytes = fetcher.bodyBytes;
        if (fetcher.savedPath != request.savePath) {
          result.newName = alternativeName;
        }
      } else if (result.outcome.failure == FetchFailure::kCancelled) {
        result.state = PictureState::kStopped;
        result.reason = kReasonStopped;
      } else if (result.outcome.failure == FetchFailure::kFileExists && job.skipExisting) {
        result.state = PictureState::kSkipped;
        result.reason = kReasonSkipped;
      } else if (result.outcome.failure == FetchFailure::kTooSmall && job.smallestKiB != 0 &&
                 result.outcome.limit == uint64_t{job.smallestKiB} * 1024) {
        // Outside the sizes the user asked for: not kept, and no failure.
        result.state = PictureState::kSkipped;
        result.reason = kReasonBelowSmallest;
      } else if (result.outcome.failure == FetchFailure::kTooLarge && job.largestKiB != 0 &&
                 result.outcome.limit == uint64_t{job.largestKiB} * 1024) {
        result.state = PictureState::kSkipped;
        result.reason = kReasonAboveLargest;
      } else {
        result.state = PictureState::kFailed;
        // Saved into an album folder that could not be made, the picture fails for the
        // folder's reason, not for the missing folder it meets.
        if (result.outcome.failure == FetchFailure::kDisk && !name.starts_with(u'/')) {
          const int cause = job.FileErrorCause(result.outcome.sysError);
          if (cause != result.outcome.sysError) {
            result.outcome.sysError = cause;
            result.outcome.detail = SystemErrorText(cause);
          }
        }
        result.reason = FailureReason(result.outcome);
        if (result.outcome.failure == FetchFailure::kHttpStatus) {
          result.retryAfterMs = RetryAfterMs(fetcher.responseHeaders, NowSeconds());
        }
      }
    }
    fetcher.responseHeaders.clear();
  } catch (...) {
    result.state = PictureState::kFailed;
    result.reason = kReasonInternal;
  }
  return result;
}

void DownloadPictures(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
                      DownloadEvents& events) {
  DownloadPictures(job, session, stop, events, StartStdThread);
}

void DownloadPictures(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
                      DownloadEvents& events, const WorkerThreadStarter& startThread) {
  const size_t total = job.picUrls.size();
  const size_t threads = std::clamp<size_t>(job.threadCount, 1, kMaxDownloadSlots);
  const size_t slotCount = std::min(total, threads);
  job.results.assign(total, PictureResult{});
  if (slotCount == 0) {
    return;
  }

  bool stopped = false;
  {
    ManagerRun run(job, session, stop, startThread);
    run.Start(slotCount);
    size_t shown = 0;
    for (;;) {
      const auto [done, workersLeft] = run.WaitForProgress(shown);
      run.Report(events);
      if (stop.Cancelled()) {
        stopped = true;
        break;
      }
      if (done != shown) {
        events.OnProgress(done, total);
      }
      shown = done;
      // Decided on the count just shown: the last workers may leave while its text is shown,
      // and their count is then shown in the next round.
      if (done >= total || !workersLeft) {
        break;
      }
      run.Pause(kProgressInterval);
    }
    run.Shutdown();
    // What the workers told after the last look: the pictures a stop ended.
    run.Report(events);
  }
  // Every worker has been joined: the results are complete.
  for (size_t i = 0; i < total; ++i) {
    PictureResult& result = job.results[i];
    if (result.state == PictureState::kNotTried && stopped) {
      result.state = PictureState::kStopped;
      result.reason = kReasonStopped;
    }
    if (result.state == PictureState::kSaved && !result.newName.empty()) {
      job.fileNames[i] = result.newName;
    }
  }
}

}  // namespace tarnwick
