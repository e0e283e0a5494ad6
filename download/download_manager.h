#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "download/download_job.h"
#include "net/cancel_token.h"
#include "net/http_fetcher.h"
#include "text/name_set.h"

namespace tarnwick {

class HostGate;
class NetworkSession;

// At most this many pictures download at the same time: the download dialog's largest thread count.
inline constexpr size_t kMaxDownloadSlots = 15;

// Starts a thread running body into thread; false when no thread could be made. The default
// uses std::thread; tests swap in one that fails on purpose.
using WorkerThreadStarter = std::function<bool(std::thread& thread, std::function<void()> body)>;
bool StartStdThread(std::thread& thread, std::function<void()> body);

// What a download reports while it runs, called on the thread that runs DownloadPictures (the
// job thread), one call at a time and never from a worker: the workers hand their news to that
// thread, which passes it on between its waits. Every call has a default that does nothing. A
// call must not throw and should return soon (the pictures' progress waits meanwhile).
class DownloadEvents {
 public:
  virtual ~DownloadEvents() = default;
  // A worker has taken picture index and starts its fetch.
  virtual void OnPictureStarted(size_t /*index*/) {}
  // The body of picture index has come this far (total: the length its response announced, 0
  // when it named none). Sampled every kByteSampleInterval while the picture is fetched, and
  // only when it has changed.
  virtual void OnPictureBytes(size_t /*index*/, uint64_t /*received*/, uint64_t /*total*/) {}
  // Picture index has ended (saved, skipped, failed or stopped): result is its entry of
  // DownloadJob::results. Also for a picture whose worker thread could not be started; not for
  // the pictures a stop left untried.
  virtual void OnPictureEnded(size_t /*index*/, const PictureResult& /*result*/) {}
  // done of the total pictures have ended: at most once every 10 ms while pictures end, at once
  // for the last one; never after a stop was seen.
  virtual void OnProgress(size_t /*done*/, size_t /*total*/) {}
};

// How often the byte progress of the running pictures is looked at.
inline constexpr std::chrono::milliseconds kByteSampleInterval{100};

// The status text of a download's progress: "已下载%d/%d......".
std::u16string DownloadedText(uint64_t done, uint64_t total);

// Downloads every picture of job on session (which must outlive the call) on the calling thread's
// watch, and returns when all have ended or a stop was seen. The caller must not touch the lists
// until it returns. Fills job.results, one entry per picture (pictures a stop left untried are
// Stopped), and, for each picture saved under another name because its own was taken by then,
// puts that name into fileNames.
//
// Pictures start strictly in index order, at most job.threadCount (1 to kMaxDownloadSlots) at
// once, and at most job.perHost to one host (see download/host_gate.h), on long-lived
// worker threads (one per slot) that each serve several pictures in turn: a worker that has
// finished one takes the next unstarted picture itself. The calling thread waits for the workers
// and reports to events (see DownloadEvents). stop (any thread may cancel it) ends the download:
// the running transfers end promptly and save nothing, no further picture starts, and every
// worker is joined before the function returns, so no worker reads the lists once it has
// returned and no partial file is left behind. A picture that fails for a passing cause is put
// back with the time of its next try (RetryDelay), up to job.retries times; the workers fetch
// other pictures meanwhile and take it again once its time has come. The first picture of a
// slot whose worker thread
// cannot be started counts as ended (it is not fetched, and fails with kReasonNoThread); the
// started workers serve the others (with none started, every picture fails so).
void DownloadPictures(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
                      DownloadEvents& events);
void DownloadPictures(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
                      DownloadEvents& events, const WorkerThreadStarter& startThread);

// A download whose list may still grow while it runs: the job thread lists pictures into job
// (DownloadJob::Append) and publishes them, and the workers fetch each published picture as
// DownloadPictures would, while more are listed. Finish closes the list and waits for the rest.
//
// Threads: every call is made on one thread (the job thread), the one that lists into job. While
// the download lives, job's lists grow only through DownloadJob::Append (under the lock the
// download gives it), and job.results belongs to the download until Finish has returned. events
// hear only what Report and Finish pass on, on the calling thread.
class PictureDownload {
 public:
  PictureDownload(DownloadJob& job, NetworkSession& session, const CancelToken& stop,
                  const WorkerThreadStarter& startThread = StartStdThread);
  // Closes the list and joins the workers: the pictures published and not yet ended are still
  // fetched unless stop is cancelled.
  ~PictureDownload();
  PictureDownload(const PictureDownload&) = delete;
  PictureDownload& operator=(const PictureDownload&) = delete;

  // The pictures listed since the last call may be fetched now (in index order, after the ones
  // published before).
  void Publish();
  // The pictures published so far.
  size_t Published() const;
  // Passes on what the workers have told since the last call: pictures started and ended, and
  // the bytes of the running ones when it is time to look at them. Never OnProgress.
  void Report(DownloadEvents& events);
  // Closes the list (nothing more is published) and waits, reporting to events as
  // DownloadPictures does (OnProgress of the whole published list), until every published
  // picture has ended or a stop is seen; then joins the workers and completes job.results and
  // fileNames as DownloadPictures does. At most once.
  void Finish(DownloadEvents& events);

 private:
  class Run;
  DownloadJob& job_;
  const CancelToken& stop_;
  std::unique_ptr<Run> run_;
  bool finished_ = false;
};

// Reasons of PictureResult that are not fetch failures.
inline constexpr char16_t kReasonStopped[] = u"已停止";
inline constexpr char16_t kReasonSkipped[] = u"文件已存在，已跳过";
inline constexpr char16_t kReasonNoThread[] = u"无法启动下载线程";
inline constexpr char16_t kReasonInternal[] = u"内部错误";
inline constexpr char16_t kReasonArchived[] = u"已下载过，已跳过";
inline constexpr char16_t kReasonBelowSmallest[] = u"小于最小值";
inline constexpr char16_t kReasonAboveLargest[] = u"大于最大值";

// The wait a response's Retry-After header asks for (headers: its header block), in
// milliseconds from now (now: the wall clock, seconds since the epoch): a number of seconds, or
// an HTTP date (a past one: 0). -1 when there is no such header or it cannot be read.
int64_t RetryAfterMs(std::u16string_view headers, int64_t now);

// The wait before try number attempt + 1 of a picture (attempt: the tries so far, 1 or more)
// that failed with outcome and asked for retryAfterMs (-1: nothing): the server's time within
// the job's bound, else the job's back-off for that try with jitter (random: 0 to 1).
std::chrono::milliseconds RetryDelay(const DownloadJob& job, uint32_t attempt, int64_t retryAfterMs,
                                     double random);

// The file a picture is saved to: the name itself when it is an absolute path ("/..."), else
// saveDir followed by the name.
std::u16string PictureSavePath(const std::u16string& saveDir, const std::u16string& fileName);

}  // namespace tarnwick
