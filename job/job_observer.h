#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/download_job.h"

namespace tarnwick {

// The two boxes a message can be shown in.
enum class MessageKind : uint8_t {
  kStandard,  // the system's message box: caption "Tarnwick", one OK button (errors, notices)
  kOwn,       // NoticeBox, the program's own box (rule-management outcomes, a run's messages)
};

// A job's run state. A job that ends before it gets to its pages (no save folder, one that
// cannot be made) reports none; one that runs reports Running first and Idle last.
enum class RunState : uint8_t { kIdle = 0, kRunning = 1, kStopRequested = 3 };

// How one picture of a job ended, as the observer hears it.
struct PictureEnd {
  PictureState state = PictureState::kNotTried;  // Saved, Skipped, Failed or Stopped
  std::u16string reason;                         // why it was not saved (empty when it was)
  std::u16string path;                           // the file it was saved to, or was to be saved to
  uint64_t bytes = 0;                            // the size of the saved file
};

// What a running job tells its front end: the texts of the status line, its run state, the
// messages it would show, and each picture's progress. Every call is made on the job thread
// (the thread that runs RunJob), one at a time, never two at once and never from another thread
// of the job (the download workers hand their news to the job thread, which passes it on). The
// observer must outlive the job. Every call has a default that does nothing, and none may throw.
// A call that waits (a message box) holds the job meanwhile; a call should not wait for anything
// the job thread itself must do.
class JobObserver {
 public:
  virtual ~JobObserver() = default;

  // The status line's new text: "正在获取网页信息....", "已获取到%d张图片信息", a page that could
  // not be read, "已开始下载图片", "已下载%d/%d......", the end text, and the like.
  virtual void OnStatus(std::u16string_view /*text*/) {}

  // The job's run state changed (see RunState): Running as it starts on its pages,
  // StopRequested once it has seen a stop request, Idle as its very last call.
  virtual void OnRunState(RunState /*state*/) {}

  // A message the user must see, in the box kind names. The job goes on once the call returns.
  virtual void OnMessage(MessageKind /*kind*/, std::u16string_view /*text*/) {}

  // The page phase: the page of this address, number (1 for the first) of the total the range
  // has, was taken, read or not. Pages a stop left untaken report nothing.
  virtual void OnPageTaken(size_t /*number*/, size_t /*total*/, std::u16string_view /*address*/) {}

  // The download: the total pictures of the list start downloading into folder (the album
  // folder, ending in "/"); OnDownloadEnded follows once every worker has been joined. A run
  // that downloads its pictures itself starts the download with its first picture, while the
  // pages are still read: total is then the count listed so far, and OnDownloadTotal tells
  // each time it has grown, and once more (final) when the listing has ended.
  virtual void OnDownloadStarted(std::u16string_view /*folder*/, size_t /*total*/) {}
  virtual void OnDownloadTotal(size_t /*total*/, bool /*final*/) {}
  virtual void OnDownloadEnded() {}

  // Picture index (0 for picture number 1) from address starts downloading to the file path.
  virtual void OnPictureStarted(size_t /*index*/, std::u16string_view /*address*/,
                                std::u16string_view /*path*/) {}
  // Its body has come this far (total: the length its response announced, 0 when unknown);
  // sampled about ten times a second while it downloads.
  virtual void OnPictureBytes(size_t /*index*/, uint64_t /*received*/, uint64_t /*total*/) {}
  // It has ended: saved, skipped, failed or stopped. Pictures a stop left untried report nothing.
  virtual void OnPictureEnded(size_t /*index*/, const PictureEnd& /*end*/) {}
};

}  // namespace tarnwick
