/*
 * Turns a job's callbacks into texts, tiles and progress figures on a WindowOps. The picture
 * callbacks keep a map of running transfers and tallies of the ended ones, and ShowProgress merges
 * both into one RunProgress for the window. While the page listing is still going on, the status
 * text also carries the count of ended pictures. Just the folder is guarded by the mutex; the
 * other state relies on the job calling from one thread at a time. The free functions word the
 * counts and end text, and gather a JobRequest from the controls.
 */
#include "window/window_job_observer.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "text/text_toolkit.h"
#include "text/unicode.h"
#include "window/control_ids.h"
#include "window/rule_controls.h"

namespace tarnwick {

void WindowJobObserver::OnStatus(std::u16string_view text) {
  // The match is on the opening words, so the listing's wording and this prefix have to change
  // together, or the downloaded count is no longer appended.
  if (listing_ && text.starts_with(u"已获取到")) {
    // The count of the pictures listed comes with the count of those downloaded.
    listedText_ = text;
    window_.SetText(ctl::kStatus, WithDownloaded(listedText_, progress_.ended));
    return;
  }
  window_.SetText(ctl::kStatus, text);
}

void WindowJobObserver::OnRunState(RunState state) {
  if (state == RunState::kRunning) {
    progress_ = RunProgress{};
    endedBytes_ = 0;
    running_.clear();
    listedText_.clear();
    window_.ShowProgress(progress_);
    window_.SetText(ctl::kDownloadButton, kButtonStop);
  } else if (state == RunState::kIdle) {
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

void WindowJobObserver::OnDownloadStarted(std::u16string_view folder, size_t total) {
  {
    // The lock covers the assignment alone, so a thread asking for DownloadFolder never waits for
    // the window calls below.
    std::lock_guard lock(mutex_);
    downloadFolder_ = folder;
  }
  progress_ = RunProgress{};
  progress_.total = total;
  endedBytes_ = 0;
  running_.clear();
  // Forced, so the bar starts at zero of total even if the last update was under 100 ms ago.
  ShowProgress(true);
}

void WindowJobObserver::OnDownloadTotal(size_t total, bool final) {
  progress_.total = total;
  listing_ = !final;
  // Interim totals may be dropped by the interval; the final one always reaches the window.
  ShowProgress(final);
}

void WindowJobObserver::OnDownloadEnded() {
  listing_ = false;
  listedText_.clear();
  {
    std::lock_guard lock(mutex_);
    downloadFolder_.clear();
  }
  // Transfers that never reported an end are dropped, so the last progress shown counts ended
  // pictures only.
  running_.clear();
  ShowProgress(true);
}

void WindowJobObserver::OnPictureStarted(size_t index, std::u16string_view address,
                                         std::u16string_view /*path*/) {
  running_[index] = Transfer{std::u16string(address), 0, 0};
}

void WindowJobObserver::OnPictureBytes(size_t index, uint64_t received, uint64_t total) {
  // An index without a reported start gets a new entry here, with an empty address.
  Transfer& transfer = running_[index];
  transfer.received = received;
  transfer.total = total;
  ShowProgress(false);
}

void WindowJobObserver::OnPictureEnded(size_t index, const PictureEnd& end) {
  std::u16string address;
  // The entry goes before ShowProgress runs, as its bytes would otherwise count twice: once as
  // running and once in endedBytes_. The address is moved out first because the tile needs it.
  if (const auto it = running_.find(index); it != running_.end()) {
    address = std::move(it->second.address);
    running_.erase(it);
  }
  // Counts every end state, so ended can exceed saved plus failed.
  ++progress_.ended;
  if (end.state == PictureState::kSaved) {
    ++progress_.saved;
    // Bytes of a picture that was not saved leave the sum with its entry, so the byte count shown
    // can go down.
    endedBytes_ += end.bytes;
  } else if (end.state == PictureState::kFailed) {
    ++progress_.failed;
  }
  ShowProgress(true);
  // Updates the count at once instead of waiting for the next listing text.
  if (listing_ && !listedText_.empty()) {
    window_.SetText(ctl::kStatus, WithDownloaded(listedText_, progress_.ended));
  }
  if (end.state == PictureState::kSaved || end.state == PictureState::kFailed) {
    window_.ShowPicture(PictureTile{index, end.state, std::move(address), end.path, end.reason});
  }
}

void WindowJobObserver::ShowProgress(bool always) {
  const auto now = std::chrono::steady_clock::now();
  // A skipped update loses nothing, since the next one recomputes the sums from running_.
  if (!always && now - lastShown_ < kProgressInterval) {
    return;
  }
  lastShown_ = now;
  progress_.bytes = endedBytes_;
  progress_.partial = 0;
  for (const auto& [index, transfer] : running_) {
    progress_.bytes += transfer.received;
    if (transfer.total > 0) {
      // With 300 of 400 bytes and 50 of 200, partial is 0.75 + 0.25 = 1.0, one whole picture. The
      // min keeps a transfer that exceeds its announced size at 1; a total of 0 adds bytes but no
      // share.
      progress_.partial += static_cast<double>(std::min(transfer.received, transfer.total)) /
                           static_cast<double>(transfer.total);
    }
  }
  window_.ShowProgress(progress_);
}

std::u16string WindowJobObserver::DownloadFolder() const {
  std::lock_guard lock(mutex_);
  return downloadFolder_;
}

std::u16string WithDownloaded(std::u16string_view listedText, size_t ended) {
  if (ended == 0) {
    return std::u16string(listedText);
  }
  return std::u16string(listedText) + u"，已下载" + DecimalText(static_cast<int64_t>(ended)) +
         u"张";
}

std::u16string ByteCountText(uint64_t bytes) {
  if (bytes < 1024) {
    return DecimalText(static_cast<int64_t>(bytes)) + u" B";
  }
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // 3145728 bytes enter as 3072.0 KB and leave as 3.0 MB. The second condition stops at TB, so
  // larger values just grow in that unit.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return FromUtf8(text);
}

std::u16string ProgressText(const RunProgress& progress) {
  std::u16string text = DecimalText(static_cast<int64_t>(progress.ended)) + u"/" +
                        DecimalText(static_cast<int64_t>(progress.total)) + u" 张，" +
                        ByteCountText(progress.bytes);
  if (progress.failed > 0) {
    text += u"，失败" + DecimalText(static_cast<int64_t>(progress.failed)) + u"张";
  }
  return text;
}

std::u16string StoppedEndText(const JobResult& result) {
  std::u16string text =
      FormatLocalTime(u"%Y-%m-%d %H:%M:%S", result.endTime) + u":下载已终止，保存图片" +
      DecimalText(static_cast<int64_t>(result.Count(PictureState::kSaved))) + u"张";
  const size_t failed = result.Count(PictureState::kFailed);
  if (failed > 0) {
    text += u"，失败" + DecimalText(static_cast<int64_t>(failed)) + u"张";
  }
  text += u"，用时 " + DecimalText(result.endTime - result.startTime) + u"s";
  return text;
}

JobRequest ReadJobRequest(WindowOps& window, const AppSettings& settings, const AppConfig& config,
                          const std::u16string& startFolder, NetworkSession& network) {
  JobRequest request;
  ReadRuleSet(window, request.rules);
  request.saveFolder = window.GetText(ctl::kSavePath);
  // Typed 250000 becomes 100000, but 5000000000 becomes 0, because GetNumber already reads a value
  // beyond 32 bits as 0.
  request.followNext = std::min(window.GetNumber(ctl::kFollowNext), kMaxFollowNext);
  request.startFolder = startFolder;
  request.settings = settings;
  request.config = config;
  // The request keeps a pointer to the caller's session, which must outlive its use.
  request.network = &network;
  return request;
}

}  // namespace tarnwick
