#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/job_observer.h"

namespace tarnwick::test {

// A job observer that records everything a job tells it, and that a test can wait on. Its
// records may be read from any thread while the job runs.
class RecordingObserver : public JobObserver {
 public:
  // A message as the user would have seen it.
  struct Shown {
    MessageKind kind = MessageKind::kStandard;
    std::u16string text;
    bool operator==(const Shown&) const = default;
  };
  // A picture's news, in the order it came.
  struct PictureNews {
    enum class Kind : uint8_t { kStarted, kBytes, kEnded };
    Kind kind = Kind::kStarted;
    size_t index = 0;
    std::u16string text;                           // kStarted: the address; kEnded: the path
    uint64_t bytes = 0;                            // kBytes: received; kEnded: the file's size
    PictureState state = PictureState::kNotTried;  // kEnded
  };

  void OnStatus(std::u16string_view text) override {
    Record([&] { status_.emplace_back(text); });
    if (onStatus) {
      onStatus(text);
    }
  }
  void OnRunState(RunState state) override {
    Record([&] { states_.push_back(state); });
  }
  void OnMessage(MessageKind kind, std::u16string_view text) override {
    Record([&] { shown_.push_back({kind, std::u16string(text)}); });
  }
  void OnDownloadStarted(std::u16string_view folder, size_t /*total*/) override {
    Record([&] { downloadFolders_.emplace_back(folder); });
  }
  void OnPictureStarted(size_t index, std::u16string_view address,
                        std::u16string_view /*path*/) override {
    Record([&] {
      pictures_.push_back({PictureNews::Kind::kStarted, index, std::u16string(address)});
    });
  }
  void OnPictureBytes(size_t index, uint64_t received, uint64_t /*total*/) override {
    Record([&] { pictures_.push_back({PictureNews::Kind::kBytes, index, {}, received}); });
  }
  void OnPictureEnded(size_t index, const PictureEnd& end) override {
    Record([&] {
      pictures_.push_back({PictureNews::Kind::kEnded, index, end.path, end.bytes, end.state});
    });
  }

  // Every status text, oldest first.
  std::vector<std::u16string> StatusHistory() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  // The texts of every message of either box, oldest first, and the messages with their boxes.
  std::vector<std::u16string> Messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::u16string> texts;
    for (const Shown& shown : shown_) {
      texts.push_back(shown.text);
    }
    return texts;
  }
  std::vector<Shown> ShownLog() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // Every run state reported, oldest first, and the last one (Idle before the first).
  std::vector<RunState> RunStates() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  RunState State() const {
    std::lock_guard lock(mutex_);
    return states_.empty() ? RunState::kIdle : states_.back();
  }
  std::vector<std::u16string> DownloadFolders() const {
    std::lock_guard lock(mutex_);
    return downloadFolders_;
  }
  std::vector<PictureNews> Pictures() const {
    std::lock_guard lock(mutex_);
    return pictures_;
  }

  // Waits (at most limit) until the status line has shown text at some point.
  bool WaitForStatus(const std::u16string& text,
                     std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const std::u16string& shown : status_) {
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
      for (const Shown& shown : shown_) {
        if (shown.text == text) {
          return true;
        }
      }
      return false;
    });
  }

  // Called on the job thread after each status text is recorded.
  std::function<void(std::u16string_view text)> onStatus;

 private:
  template <typename Change>
  void Record(Change change) {
    std::lock_guard lock(mutex_);
    change();
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::u16string> status_;
  std::vector<RunState> states_;
  std::vector<Shown> shown_;
  std::vector<std::u16string> downloadFolders_;
  std::vector<PictureNews> pictures_;
};

// A recording observer that asks its job to stop when the status line shows trigger (none while
// trigger is empty or no stop source is set).
class StopOnStatus : public RecordingObserver {
 public:
  explicit StopOnStatus(std::u16string stopAt = {}) : trigger(std::move(stopAt)) {
    onStatus = [this](std::u16string_view text) {
      if (stop != nullptr && !trigger.empty() && text == trigger) {
        stop->request_stop();
      }
    };
  }
  std::stop_source* stop = nullptr;
  std::u16string trigger;
};

}  // namespace tarnwick::test
