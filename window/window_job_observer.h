#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "job/job_observer.h"
#include "job/job_request.h"
#include "job/job_result.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "window/window_ops.h"

namespace tarnwick {

// The Download button's captions: while a job runs, and otherwise.
inline constexpr char16_t kButtonStop[] = u"终止下载";
inline constexpr char16_t kButtonDownload[] = u"下载";

// The main window as a job's observer: the job's status texts go to the status line (1014), its
// run state to the Download button's caption (1011: kButtonStop while it runs, kButtonDownload
// once it is Idle), its messages to the box of their kind, the download's progress to the
// progress bar and each saved or failed picture to its tile, all through window, which must
// accept calls from any thread (the job calls from its own). It also keeps the folder the
// pictures are going into while the download runs, for the "打开" button.
//
// The progress is shown as the download starts, at each picture's end, and as bytes arrive at
// most every kProgressInterval (so six transfers sampled ten times a second do not flood the
// window). While the pictures download as the pages are still read, the status line tells both
// counts, "已获取到N张图片信息，已下载M张", once the first picture has ended.
class WindowJobObserver : public JobObserver {
 public:
  explicit WindowJobObserver(WindowOps& window) : window_(window) {}

  void OnStatus(std::u16string_view text) override;
  void OnRunState(RunState state) override;
  void OnMessage(MessageKind kind, std::u16string_view text) override;
  void OnDownloadStarted(std::u16string_view folder, size_t total) override;
  void OnDownloadTotal(size_t total, bool final) override;
  void OnDownloadEnded() override;
  void OnPictureStarted(size_t index, std::u16string_view address,
                        std::u16string_view path) override;
  void OnPictureBytes(size_t index, uint64_t received, uint64_t total) override;
  void OnPictureEnded(size_t index, const PictureEnd& end) override;

  static constexpr std::chrono::milliseconds kProgressInterval{100};

  // The folder the pictures are being downloaded into, or empty while no download runs. Any
  // thread.
  std::u16string DownloadFolder() const;

 private:
  struct Transfer {
    std::u16string address;
    uint64_t received = 0;
    uint64_t total = 0;
  };

  void ShowProgress(bool always);

  WindowOps& window_;
  mutable std::mutex mutex_;  // guards downloadFolder_
  std::u16string downloadFolder_;
  // The job thread's alone (one call at a time).
  RunProgress progress_;
  uint64_t endedBytes_ = 0;
  std::map<size_t, Transfer> running_;
  std::chrono::steady_clock::time_point lastShown_{};
  bool listing_ = false;       // the download runs while the pages are still read
  std::u16string listedText_;  // the last "已获取到N张图片信息" of the listing
};

// The status line while pictures download as the pages are still read: the listing's text,
// "已获取到N张图片信息", and once some have ended "，已下载M张" (M: ended).
std::u16string WithDownloaded(std::u16string_view listedText, size_t ended);

// What the progress bar reads: "12/200 张，3.4 MB" (pictures ended of all, bytes received), with
// "，失败%d张" when some failed.
std::u16string ProgressText(const RunProgress& progress);
// A byte count as the window shows it: "512 B", "1.5 KB", "3.4 MB", "2.0 GB" (1 KB = 1024 B).
std::u16string ByteCountText(uint64_t bytes);

// The status line's end text of a run that a stop ended: "%s:下载已终止，保存图片%d张，用时 %ds",
// with "，失败%d张" before "，用时" when some failed (the time as the run's own end text gives it).
std::u16string StoppedEndText(const JobResult& result);

// The request of a run as the window's controls give it, read on the calling thread (the GUI
// thread): the rule set and page range as typed (ReadRuleSet), the save path (1004) as typed and
// the pages to follow by their "next" links (1026, a number, at most kMaxFollowNext; anything
// else is 0); the settings, the configuration, the start folder and the session as given.
inline constexpr uint32_t kMaxFollowNext = 100000;
JobRequest ReadJobRequest(WindowOps& window, const AppSettings& settings, const AppConfig& config,
                          const std::u16string& startFolder, NetworkSession& network);

}  // namespace tarnwick
