#include "window/window_job_observer.h"

#include <algorithm>

#include "window/control_ids.h"
#include "window/rule_controls.h"

namespace tarnwick {

void WindowJobObserver::OnStatus(std::u16string_view text) {
  window_.SetText(ctl::kStatus, text);
}

void WindowJobObserver::OnRunState(RunState state) {
  if (state == RunState::Running) {
    window_.SetText(ctl::kDownloadButton, kButtonStop);
  } else if (state == RunState::Idle) {
    window_.SetText(ctl::kDownloadButton, kButtonDownload);
  }
}

void WindowJobObserver::OnMessage(MessageKind kind, std::u16string_view text) {
  if (kind == MessageKind::kOwn) {
    window_.ShowOwnMessage(text);
  } else {
    window_.ShowMessage(text);
  }
}

void WindowJobObserver::OnDownloadStarted(std::u16string_view folder, size_t /*total*/) {
  std::lock_guard lock(mutex_);
  downloadFolder_ = folder;
}

void WindowJobObserver::OnDownloadEnded() {
  std::lock_guard lock(mutex_);
  downloadFolder_.clear();
}

std::u16string WindowJobObserver::DownloadFolder() const {
  std::lock_guard lock(mutex_);
  return downloadFolder_;
}

JobRequest ReadJobRequest(WindowOps& window, const AppSettings& settings, const AppConfig& config,
                          const std::u16string& startFolder, NetworkSession& network) {
  JobRequest request;
  ReadRuleSet(window, request.rules);
  request.saveFolder = window.GetText(ctl::kSavePath);
  request.followNext = std::min(window.GetNumber(ctl::kFollowNext), kMaxFollowNext);
  request.startFolder = startFolder;
  request.settings = settings;
  request.config = config;
  request.network = &network;
  return request;
}

}  // namespace tarnwick
