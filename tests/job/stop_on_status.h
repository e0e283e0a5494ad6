#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "extract/control_ids.h"
#include "job/download_job_runner.h"
#include "tests/support/recording_window.h"

namespace tarnwick::test {

// A recording window that asks its job to stop when the status line shows trigger (none while
// trigger is empty or host unset).
class StopOnStatus : public RecordingWindow {
 public:
  explicit StopOnStatus(std::u16string stopAt = {}) : trigger(std::move(stopAt)) {}
  void SetText(int controlId, std::u16string_view text) override {
    RecordingWindow::SetText(controlId, text);
    if (host != nullptr && controlId == ctl::kStatus && !trigger.empty() && text == trigger) {
      RequestStop(*host);
    }
  }
  JobHost* host = nullptr;
  std::u16string trigger;
};

}  // namespace tarnwick::test
