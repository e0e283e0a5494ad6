#include "download/download_manager.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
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

// A picture as a worker fetches it, copied from the lists under their lock (they may grow
// meanwhile); the copies keep their buffers from one picture to the next.
struct PictureEntry {
  size_t index = 0;
  std::u16string url;
  std::u16string name;
  std::u16string header;
  bool archived = false;  // the archive of done pictures holds it
  bool firstTry = false;  // no fetch of it was tried before in this run
  size_t transfers = 1;   // the transfers that share the run's rate limit
};

// Whether a name is one of the list's planned names (the " (N)" names a picture saved under
// another name skips).
using PlannedName = std::function<bool(const std::u16string& name)>;

// Fetches the picture of entry on session into its file, with job's stall limit, picture bounds
// (pictureLimits) and User-Agent; progress, when given, follows its body, and gate (when given)
// holds it to the host's share. Never throws; answers what became of the picture. No file is
// ever replaced: when the picture's file exists by the time it is saved, the next free " (N)"
// name is taken (skipping the planned names), in one step with the file's creation. With job's
// skipExisting, a picture whose file exists is Skipped instead, before or after its fetch. Any
// thread; it only reads job's settings.
PictureResult FetchEntry(const DownloadJob& job, NetworkSession& session, const PictureEntry& entry,
                         const CancelToken* cancel, HttpFetcher& fetcher,
                         const PlannedName* planned, TransferProgress* progress, HostGate* gate);

}  // namespace

// One run of the manager: the worker threads, the pictures published to them, the next picture
// to start, and what the workers have to tell the job thread.
//
// The job thread publishes pictures as it lists them; each publish starts one more worker
// (up to the thread count) with the next picture, and a worker that has finished one takes the
// next unstarted index itself, or waits for the next publish while the list is open. The job
// thread watches done_ for the progress text and the stop rule, and passes the workers' news on
// to the events: a worker queues it under mutex_ and wakes the job thread when it waits for the
// next end or, while it pauses between texts, when the last picture has ended. While pictures
// are fetched the job thread also looks at their bytes every kByteSampleInterval.
//
// mutex_ is also the lists' lock (DownloadJob::listLock): the job thread appends under it, and a
// worker copies its picture's entry under it.
class PictureDownload::Run {
 public:
  Run(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
      const WorkerThreadStarter& startThread)
      : job_(job),
        session_(session),
        stop_(stop),
        startThread_(startThread),
        slotLimit_(std::clamp<size_t>(job.threadCount, 1, kMaxDownloadSlots)),
        gate_(HostPoliteness{job.perHost != 0 ? job.perHost : job.threadCount, job.waitMs,
                             job.randomWait}) {}

  ~Run() {
    Close();
    Shutdown();
  }

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  std::mutex& ListLock() { return mutex_; }

  // Job thread.
  void Publish() {
    const size_t count = job_.picUrls.size();
    size_t added = 0;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || count <= published_) {
        return;
      }
      for (size_t i = published_; i < count; ++i) {
        listNames_.Insert(job_.fileNames[i]);
      }
      job_.results.resize(count);
      attempts_.resize(count, 0);
      added = count - published_;
      published_ = count;
    }
    for (size_t i = 0; i < std::min(added, slotLimit_); ++i) {
      workerWake_.notify_one();
    }
    StartWorkers();
  }

  size_t Published() {
    std::lock_guard lock(mutex_);
    return published_;
  }

  // No picture is published after this; the workers leave once the last one is taken.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    workerWake_.notify_all();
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
  // happened, and the bytes of the running pictures when it is time to look at them. Job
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
    // The entries of ended pictures are no longer written by any worker, and only this thread
    // resizes the results.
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

  // Joins every worker. Running transfers end by themselves, or at once when stop_ is cancelled;
  // with the list open, the workers wait for more until it is closed.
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
  // A worker waiting for a put-back or published picture looks at the stop request this often.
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
  bool AllEnded() const { return closed_ && (done_ >= published_ || liveWorkers_ == 0); }

  // Starts a worker for each published picture not yet taken while fewer workers than the
  // thread count were started; each starts with the next picture. The first picture of a
  // worker whose thread cannot be started ends at once (it is not fetched); the other workers
  // serve the rest, and when none could be started, every picture ends so. Job thread.
  void StartWorkers() {
    // Every worker started now gets its first picture before any of them runs, so that a
    // worker that is quick does not take the picture of one still to be started.
    size_t firstSlot = 0;
    size_t count = 0;
    size_t firstPicture = 0;
    {
      std::lock_guard lock(mutex_);
      firstSlot = tried_;
      firstPicture = next_;
      count = std::min(slotLimit_ - tried_, published_ - next_);
      tried_ += count;
      next_ += count;
      liveWorkers_ += count;
    }
    for (size_t k = 0; k < count; ++k) {
      const size_t slot = firstSlot + k;
      const size_t first = firstPicture + k;
      bool started = false;
      try {
        started = startThread_(threads_[slot], [this, slot, first] { WorkerLoop(slot, first); });
      } catch (...) {
        started = false;
      }
      if (started) {
        anyStarted_ = true;
        continue;
      }
      EndWithoutThread(first);
      std::lock_guard lock(mutex_);
      --liveWorkers_;
    }
    if (anyStarted_) {
      return;
    }
    for (;;) {
      size_t index = 0;
      {
        std::lock_guard lock(mutex_);
        if (tried_ < slotLimit_ || next_ >= published_) {
          break;
        }
        index = next_++;
      }
      EndWithoutThread(index);
    }
  }

  void EndWithoutThread(size_t index) {
    std::lock_guard lock(mutex_);
    PictureResult& result = job_.results[index];
    result.state = PictureState::kFailed;
    result.reason = kReasonNoThread;
    ++done_;
    news_.push_back({index, true});
  }

  // Copies picture index's entry of the lists. Under mutex_.
  void LoadEntry(size_t index, PictureEntry& entry) const {
    entry.index = index;
    entry.url = job_.picUrls[index];
    entry.name = job_.fileNames[index];
    entry.header = job_.HeaderOf(index);
    entry.archived = index < job_.done.size() && job_.done[index] != 0;
    entry.firstTry = attempts_[index] == 0;
    entry.transfers = std::min(slotLimit_, published_);
  }

  // The next picture for a worker that is free: a put-back one whose time has come, else the
  // next unstarted one, else (while put-back ones are left, or the list is open) the first that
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
      if (next_ < published_) {
        index = next_++;
        return true;
      }
      if (ready == later_.end() && closed_) {
        return false;
      }
      // Woken early by a stop (polled), a picture put back sooner, a publish or the close.
      const Clock::time_point poll = now + kStopPoll;
      workerWake_.wait_until(lock, ready != later_.end() ? std::min(ready->at, poll) : poll);
    }
  }

  // Puts picture index back when its fetch failed for a passing cause and it has tries left;
  // true when it was put back (it has not ended). Worker thread, the picture's own.
  bool PutBack(size_t index, const PictureResult& result) {
    if (result.state != PictureState::kFailed || !result.outcome.Transient() || stop_.Cancelled()) {
      return false;
    }
    thread_local std::minstd_rand random{std::random_device{}()};
    const double jitter = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    {
      std::lock_guard lock(mutex_);
      uint32_t& attempts = attempts_[index];
      ++attempts;
      if (attempts > job_.retries) {
        return false;
      }
      const auto delay = RetryDelay(job_, attempts, result.retryAfterMs, jitter);
      later_.push_back({Clock::now() + delay, index});
    }
    workerWake_.notify_all();
    return true;
  }

  void WorkerLoop(size_t slotIndex, size_t index) {
    Slot& slot = slots_[slotIndex];
    // Kept for the life of the worker, with its transfer handle (the session outlives the
    // run). A saved picture's body goes straight to its file, so the fetcher holds only the
    // response headers and stays small however large the pictures are.
    HttpFetcher fetcher;
    // A handle of its own keeps its own connections: with fewer transfers a host than workers,
    // the handles go back to the session's pool after each picture, so that a host sees no more
    // connections than transfers at once.
    fetcher.keepTransfer = job_.perHost == 0 || job_.perHost >= job_.threadCount;
    const PlannedName planned = [this](const std::u16string& name) {
      std::lock_guard lock(mutex_);
      return listNames_.Contains(name);
    };
    PictureEntry entry;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        LoadEntry(index, entry);
        slot.index = index;
        slot.active = true;
        slot.shownReceived = 0;
        slot.shownTotal = 0;
        slot.progress.received.store(0, std::memory_order_relaxed);
        slot.progress.total.store(0, std::memory_order_relaxed);
        news_.push_back({index, false});
      }
      PictureResult result =
          FetchEntry(job_, session_, entry, &stop_, fetcher, &planned, &slot.progress, &gate_);
      const bool putBack = PutBack(index, result);
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        slot.active = false;
        if (!putBack) {
          job_.results[index] = std::move(result);
          ++done_;
          news_.push_back({index, true});
        }
        wake = waitingForEnd_ || (waitingForLast_ && AllEnded());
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
  const WorkerThreadStarter startThread_;  // a copy: the one given may be a temporary
  const size_t slotLimit_;                 // the most workers of the run
  std::mutex mutex_;  // guards everything below but the threads, and the job's lists
  std::condition_variable managerWake_;
  std::condition_variable workerWake_;  // a picture was published or put back, or a worker left
  HostGate gate_;
  NameSet listNames_;               // every planned file name published
  size_t published_ = 0;            // pictures the workers may take
  bool closed_ = false;             // no picture is published any more
  size_t next_ = 0;                 // the next picture not yet taken by a worker
  size_t tried_ = 0;                // workers started, or tried to
  bool anyStarted_ = false;         // a worker thread was started (job thread)
  std::vector<uint32_t> attempts_;  // the failed tries of each picture
  std::vector<Later> later_;        // the pictures put back
  size_t done_ = 0;                 // pictures ended
  size_t liveWorkers_ = 0;          // workers started and not yet left
  bool waitingForEnd_ = false;      // the job thread waits for the next picture to end
  bool waitingForLast_ = false;     // the job thread pauses; wake it when the last one ends
  std::vector<Event> news_;
  Clock::time_point lastSample_ = Clock::now();
  std::array<Slot, kMaxDownloadSlots> slots_;
  std::array<std::thread, kMaxDownloadSlots> threads_;
};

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

namespace {

PictureResult FetchEntry(const DownloadJob& job, NetworkSession& session, const PictureEntry& entry,
                         const CancelToken* cancel, HttpFetcher& fetcher,
                         const PlannedName* planned, TransferProgress* progress, HostGate* gate) {
  PictureResult result;
  try {
    const std::u16string& name = entry.name;
    HttpRequest request(u"", u"", job.responseTimeoutMs);
    request.url = entry.url;
    request.extraHeaders = entry.header;
    request.savePath = PictureSavePath(job.saveDir, name);
    request.readTimeoutMs = job.stallTimeoutMs;
    request.minKiB = job.pictureLimits.minKiB;
    // A saved body without a maximum of the request's own would be held to a page's cap.
    request.maxKiB = job.pictureLimits.maxKiB != 0 ? job.pictureLimits.maxKiB : kNoMaximumKiB;
    request.totalTimeoutMs = job.pictureLimits.timeLimitMs;
    request.userAgent = job.userAgent;
    if (job.limitRate != 0) {
      // Shared out among the transfers that run at once.
      request.maxBytesPerSec =
          std::max<uint64_t>(job.limitRate / std::max<size_t>(entry.transfers, 1), 1);
    }
    if (!job.keepNonPictures) {
      request.acceptBody = &IsPictureBody;  // an error page or a script is no N.jpg
    }
    request.progress = progress;
    request.resumable = true;  // a cut transfer goes on where it ended, in this run or the next
    // Only a picture tried before in this run, or saved outside the album folder, can have a
    // kept part when the folder had none as the run began.
    request.noKeptPart =
        !job.keptParts && entry.firstTry && name.find(u'/') == std::u16string::npos;
    struct stat info {};
    if (!IsInsideSaveFolder(job, request.savePath)) {
      result.state = PictureState::kFailed;
      result.reason = kReasonOutsideSaveFolder;
    } else if (entry.archived) {
      result.state = PictureState::kSkipped;
      result.reason = kReasonArchived;
    } else if (job.skipExisting && lstat(ToUtf8(request.savePath).c_str(), &info) == 0) {
      result.state = PictureState::kSkipped;
      result.reason = kReasonSkipped;
    } else {
      std::u16string alternativeName;
      if (!job.skipExisting) {
        // The rule the picture list names pictures by, continued from the planned name.
        request.alternativePath = [&job, &alternativeName, planned, parts = SplitNumberedName(name),
                                   n = uint64_t{0}](uint32_t) mutable {
          if (n < parts.n) {
            n = parts.n;
          }
          do {
            alternativeName = NumberedName(parts.stem, ++n, parts.extension);
          } while (planned != nullptr && (*planned)(alternativeName));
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

}  // namespace

PictureDownload::PictureDownload(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
                                 const WorkerThreadStarter& startThread)
    : job_(job), stop_(stop), run_(std::make_unique<Run>(job, session, stop, startThread)) {
  job.results.clear();
  job.listLock = &run_->ListLock();
}

PictureDownload::~PictureDownload() {
  run_.reset();
  job_.listLock = nullptr;
}

void PictureDownload::Publish() {
  run_->Publish();
}

size_t PictureDownload::Published() const {
  return run_->Published();
}

void PictureDownload::Report(DownloadEvents& events) {
  run_->Report(events);
}

void PictureDownload::Finish(DownloadEvents& events) {
  if (finished_) {
    return;
  }
  finished_ = true;
  run_->Close();
  const size_t total = run_->Published();
  bool stopped = stop_.Cancelled();
  if (total > 0) {
    size_t shown = 0;
    for (;;) {
      const auto [done, workersLeft] = run_->WaitForProgress(shown);
      run_->Report(events);
      if (stop_.Cancelled()) {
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
      run_->Pause(kProgressInterval);
    }
  }
  run_->Shutdown();
  // What the workers told after the last look: the pictures a stop ended.
  run_->Report(events);
  job_.listLock = nullptr;
  // Every worker has been joined: the results are complete. A picture listed after the last
  // publish (a stop came between) has a result too.
  job_.results.resize(job_.picUrls.size());
  for (size_t i = 0; i < job_.results.size(); ++i) {
    PictureResult& result = job_.results[i];
    if (result.state == PictureState::kNotTried && stopped) {
      result.state = PictureState::kStopped;
      result.reason = kReasonStopped;
    }
    if (result.state == PictureState::kSaved && !result.newName.empty()) {
      job_.fileNames[i] = result.newName;
    }
  }
}

void DownloadPictures(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
                      DownloadEvents& events) {
  DownloadPictures(job, session, stop, events, StartStdThread);
}

void DownloadPictures(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
                      DownloadEvents& events, const WorkerThreadStarter& startThread) {
  PictureDownload download(job, session, stop, startThread);
  download.Publish();
  download.Finish(events);
}

}  // namespace tarnwick
