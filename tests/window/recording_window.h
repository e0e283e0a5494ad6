#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "window/window_ops.h"

namespace tarnwick::test {

// A MemoryWindow a test can wait on: WaitForText sleeps until a control has shown a text,
// WaitForMessage until a message of either box has been shown.
class RecordingWindow : public MemoryWindow {
 public:
  void SetText(int controlId, std::u16string_view text) override {
    MemoryWindow::SetText(controlId, text);
    Changed();
  }
  void ShowMessage(std::u16string_view text) override {
    MemoryWindow::ShowMessage(text);
    Changed();
  }
  void ShowOwnMessage(std::u16string_view text) override {
    MemoryWindow::ShowOwnMessage(text);
    Changed();
  }
  bool AskYesNo(std::u16string_view caption, std::u16string_view question) override {
    const bool yes = MemoryWindow::AskYesNo(caption, question);
    Changed();
    return yes;
  }

  // Waits (at most limit) until controlId has shown text at some point.
  bool WaitForText(int controlId, const std::u16string& text,
                   std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const std::u16string& shown : History(controlId)) {
        if (shown == text) {
          return true;
        }
      }
      return false;
    });
  }

  // Waits (at most limit) until a message with text has been shown.
  bool WaitForMessage(const std::u16string& text,
                      std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const std::u16string& shown : Messages()) {
        if (shown == text) {
          return true;
        }
      }
      return false;
    });
  }

 private:
  void Changed() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace tarnwick::test
