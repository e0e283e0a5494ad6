#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "job/job_observer.h"
#include "job/job_request.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "window/window_ops.h"

namespace tarnwick {

// The Download button's captions: while a job runs, and otherwise.
inline constexpr char16_t kButtonStop[] = u"终止下载";
inline constexpr char16_t kButtonDownload[] = u"下载";

// The main window as a job's observer: the job's status texts go to the status line (1014), its
// run state to the Download button's caption (1011: kButtonStop while it runs, kButtonDownload
// once it is Idle), its messages to the box of their kind, all through window, which must accept
// calls from any thread (the job calls from its own). It also keeps the folder the pictures are
// going into while the download runs, for the "打开" button. The per-picture progress is not
// shown (yet).
class WindowJobObserver : public JobObserver {
 public:
  explicit WindowJobObserver(WindowOps& window) : window_(window) {}

  void OnStatus(std::u16string_view text) override;
  void OnRunState(RunState state) override;
  void OnMessage(MessageKind kind, std::u16string_view text) override;
  void OnDownloadStarted(std::u16string_view folder, size_t total) override;
  void OnDownloadEnded() override;

  // The folder the pictures are being downloaded into, or empty while no download runs. Any
  // thread.
  std::u16string DownloadFolder() const;

 private:
  WindowOps& window_;
  mutable std::mutex mutex_;  // guards downloadFolder_
  std::u16string downloadFolder_;
};

// The request of a run as the window's controls give it, read on the calling thread (the GUI
// thread): the rule set and page range as typed (ReadRuleSet), the save path (1004) as typed and
// the pages to follow by their "next" links (1026, a number, at most kMaxFollowNext; anything
// else is 0); the settings, the configuration, the start folder and the session as given.
inline constexpr uint32_t kMaxFollowNext = 100000;
JobRequest ReadJobRequest(WindowOps& window, const AppSettings& settings, const AppConfig& config,
                          const std::u16string& startFolder, NetworkSession& network);

}  // namespace tarnwick
