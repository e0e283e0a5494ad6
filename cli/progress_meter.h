#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "job/job_observer.h"

namespace tarnwick {

// Sizes as the progress line and the end line show them: "512 B", "21.4 KB", "3.0 MB", "1.2 GB"
// (1024-based).
std::string SizeText(uint64_t bytes);
// A duration in whole seconds: "0:05", "12:40", "1:02:03".
std::string ClockText(int64_t seconds);

// The state of one job's progress, from what its observer hears (job thread), and the progress
// line of it: the page phase's "page 3/10 <address>", the download's "12/30 pictures  1.2 MB
// 340 KB/s  ETA 0:05" (in the user's language), and while both run (the pictures download as
// they are listed) "page 3/10  12/30 pictures  1.2 MB  340 KB/s", without an ETA: the total
// still grows. The times are given, so that a test can set them.
class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  void PageTaken(size_t number, size_t total, std::u16string_view address);
  void DownloadStarted(size_t total, Clock::time_point now);
  // The download's total has grown to total while pages are still read; final: the listing has
  // ended.
  void DownloadTotal(size_t total, bool final);
  void PictureBytes(size_t index, uint64_t received, Clock::time_point now);
  void PictureEnded(size_t index, const PictureEnd& end, Clock::time_point now);

  // Nothing happened yet that the line could show.
  bool Empty() const { return !downloading_ && pageTotal_ == 0; }
  bool Downloading() const { return downloading_; }
  // Every picture of the download has ended.
  bool Complete() const { return downloading_ && done_ == total_; }
  // The line as it stands; speed and ETA as of now.
  std::string Line(Clock::time_point now) const;
  // The bytes received by the download so far (ended and running pictures).
  uint64_t Bytes() const { return endedBytes_ + runningBytes_; }

 private:
  void Sample(Clock::time_point now);

  size_t pageNumber_ = 0;
  size_t pageTotal_ = 0;
  std::u16string pageAddress_;

  bool downloading_ = false;
  bool listing_ = false;  // the download runs while pages are still read
  size_t total_ = 0;
  size_t done_ = 0;
  size_t failed_ = 0;
  uint64_t endedBytes_ = 0;
  uint64_t runningBytes_ = 0;
  std::map<size_t, uint64_t> running_;  // received bytes of each running picture
  Clock::time_point start_{};
  // (time, Bytes()) of the last few seconds, for the speed.
  std::deque<std::pair<Clock::time_point, uint64_t>> samples_;
};

}  // namespace tarnwick
