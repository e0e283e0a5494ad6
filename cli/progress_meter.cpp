/*
 * Turns the events of one job into a progress line, and formats the sizes and durations shown in
 * it. DownloadStarted switches the line from pages to pictures; after that, byte and end events
 * update the counters and take a sample, from which Line works out the speed. Line changes
 * nothing, so it can be called at any moment. There is no lock here: calls on one meter must not
 * overlap.
 */
#include "cli/progress_meter.h"

#include <cinttypes>
#include <cstdio>

#include "cli/messages.h"
#include "cli/terminal_text.h"

namespace tarnwick {
namespace {

// The speed is measured over the last few seconds.
constexpr auto kSpeedWindow = std::chrono::seconds(3);

double Seconds(ProgressMeter::Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    return text;
  }
  const char* const units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Stops at the last unit, so 2048 TB stays "2048.0 TB".
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string ClockText(int64_t seconds) {
  seconds = seconds < 0 ? 0 : seconds;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", seconds / 3600,
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60),
                  static_cast<int>(seconds % 60));
  }
  return text;
}

void ProgressMeter::PageTaken(size_t number, size_t total, std::u16string_view address) {
  pageNumber_ = number;
  pageTotal_ = total;
  pageAddress_ = address;
}

// The first sample gives the speed its starting point. The done, failed and byte counters are not
// reset, so a meter serves one download.
void ProgressMeter::DownloadStarted(size_t total, Clock::time_point now) {
  downloading_ = true;
  total_ = total;
  start_ = now;
  samples_.clear();
  Sample(now);
}

void ProgressMeter::DownloadTotal(size_t total, bool final) {
  total_ = total;
  listing_ = !final;
}

void ProgressMeter::PictureBytes(size_t index, uint64_t received, Clock::time_point now) {
  uint64_t& bytes = running_[index];
  // received is the picture's total so far, not an increment, so its old figure is taken out
  // first: with 900 running bytes, a picture going from 300 to 500 gives 1100. A new index starts
  // at 0.
  runningBytes_ = runningBytes_ - bytes + received;
  bytes = received;
  Sample(now);
}

void ProgressMeter::PictureEnded(size_t index, const PictureEnd& end, Clock::time_point now) {
  // A picture may end without having reported bytes. If it did, they leave the running sum before
  // end.bytes joins the ended one, so nothing counts twice.
  if (const auto found = running_.find(index); found != running_.end()) {
    runningBytes_ -= found->second;
    running_.erase(found);
  }
  ++done_;
  failed_ += end.state == PictureState::kFailed ? 1 : 0;
  endedBytes_ += end.bytes;
  Sample(now);
}

void ProgressMeter::Sample(Clock::time_point now) {
  samples_.emplace_back(now, Bytes());
  // Drops the front only while the next sample is itself 3 seconds old, so the window doesn't
  // shrink below that. With samples at 0, 1, 2, 3.5 and 4.5 s, the one at 0 goes and the window is
  // 3.5 s.
  while (samples_.size() > 2 && now - samples_[1].first >= kSpeedWindow) {
    samples_.pop_front();
  }
}

std::string ProgressMeter::Line(Clock::time_point now) const {
  if (!downloading_) {
    if (pageTotal_ == 0) {
      return {};
    }
    return TrFormat("网页 %s/%s", {std::to_string(pageNumber_), std::to_string(pageTotal_)}) +
           "  " + TerminalText(pageAddress_);
  }
  // While later pages are still read, the line tells how far the pages are too.
  const bool pagesLeft = listing_ && pageNumber_ < pageTotal_;
  std::string line;
  if (pagesLeft) {
    line = TrFormat("网页 %s/%s", {std::to_string(pageNumber_), std::to_string(pageTotal_)}) + "  ";
  }
  line += TrFormat("图片 %s/%s", {std::to_string(done_), std::to_string(total_)});
  if (failed_ > 0) {
    line += "  " + TrFormat("失败 %s", {std::to_string(failed_)});
  }
  line += "  " + SizeText(Bytes());
  // Measured up to now, not to the newest sample, so the speed shown sinks while no bytes arrive.
  const double window = samples_.empty() ? 0 : Seconds(now - samples_.front().first);
  if (window >= 0.5) {
    const double speed = static_cast<double>(Bytes() - samples_.front().second) / window;
    line += "  " + SizeText(static_cast<uint64_t>(speed)) + "/s";
  }
  const double elapsed = Seconds(now - start_);
  if (!listing_ && done_ > 0 && done_ < total_ && elapsed > 0) {
    // Mean time per ended picture times those left: 12 of 30 in 24 s gives 2 * 18 = 36 s, "0:36".
    // The checks above keep the divisor from being zero and the unsigned difference from wrapping.
    const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
    line += "  " + TrFormat("剩余 %s", {ClockText(static_cast<int64_t>(left + 0.5))});
  }
  return line;
}

}  // namespace tarnwick
