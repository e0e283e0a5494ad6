/*
 * Gives a job's pictures to aria2 daemons and records in the job's list how each one fared. Run
 * connects first, then Prepare settles what needs no download and queues the rest by index. From
 * there the pictures are either handed over and left to the daemons, or followed in rounds of
 * handing over and polling until the queue and the daemons' lists are empty or a stop comes. A
 * picture index moves between queue_ and one daemon's handed list, and a lost daemon's indexes
 * return to the queue. Fixes to the files come last, after the followed downloads.
 */
#include "job/daemon_handoff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "download/aria2_daemon.h"
#include "download/download_manager.h"
#include "download/post_process.h"
#include "download/save_containment.h"
#include "job/run_job.h"
#include "text/ascii.h"
#include "text/file_io.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;

// Controls, space and non-ASCII: the bytes an address handed to aria2 holds as escapes.
constexpr ByteSet kUriEscapedBytes = ByteSet::Range(0x00, 0x20) | ByteSet::Range(0x7F, 0xFF);
// How long a stop waits for the daemons to have removed what it asked them to.
constexpr std::chrono::milliseconds kRemoveWait{3000};

// The largest size_t, which no index into daemons_ reaches.
constexpr size_t kNoDaemon = static_cast<size_t>(-1);

// A path as the file system takes it (the names of the list are UTF-16).
std::string FsPath(std::u16string_view path) {
  // A name that ToFsPath does not convert is spelled in plain UTF-8 instead.
  std::string bytes;
  return ToFsPath(path, bytes) ? bytes : ToUtf8(path);
}

// Leaves size untouched when it answers false; Ended relies on that to keep the daemon's own byte
// count. stat follows symbolic links, so a link to a regular file counts as one.
bool RegularFileSize(const std::string& path, uint64_t& size) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

struct Daemon {
  std::unique_ptr<Aria2Daemon> rpc;
  std::u16string name;
  bool alive = false;
  DaemonLoad load;
  // Poll and StopAll match statuses to this list by position, so it must not change between a
  // request and the reading of its answers.
  std::vector<size_t> handed;  // its pictures handed over and not ended, in hand-over order
};

// One hand-over: the job's daemons, the pictures still to hand over and who holds which.
class Handoff {
 public:
  explicit Handoff(RunningJob& job)
      : job_(job), list_(job.list), config_(job.request.config), observer_(job.observer) {}

  std::u16string Run();

 private:
  bool Connect();
  void Prepare();
  void Detach();
  void Follow();
  bool HandOver(size_t d);
  bool Poll(size_t d);
  void Lose(size_t d);
  void FailQueue(std::u16string_view reason);
  void StopAll();
  void Fix();

  DaemonDownload DownloadOf(size_t index) const;
  void Handed(size_t d, size_t index, const std::string& gid);
  void End(size_t index, PictureState state, std::u16string reason, uint64_t bytes = 0);
  void Ended(size_t index, const DaemonStatus& status);
  bool Stopped() const { return job_.pictureStop.Cancelled(); }
  size_t Alive() const {
    return static_cast<size_t>(
        std::count_if(daemons_.begin(), daemons_.end(), [](const Daemon& d) { return d.alive; }));
  }
  std::u16string PathOf(size_t index) const {
    return PictureSavePath(list_.saveDir, list_.fileNames[index]);
  }

  RunningJob& job_;
  DownloadJob& list_;
  const AppConfig& config_;
  JobObserver& observer_;
  std::vector<Daemon> daemons_;
  std::deque<size_t> queue_;   // pictures to hand over, first to go first
  std::vector<size_t> owner_;  // the daemon of each picture handed over, else kNoDaemon
  // Set by Lose and passed on by DownloadOf as the replace flag of the next hand-over.
  std::vector<bool> replace_;  // handed to a daemon that went away: its file is the job's
  std::string userAgent_;
  bool localFolder_ = true;  // the daemons save where this program sees the album folder
  // Cleared by Ended when a completed file cannot be found here; Fix then leaves the album alone.
  bool allLocal_ = true;     // every saved picture's file is here
  // Counts calls of End, so pictures stopped while still in the queue are not in it.
  size_t done_ = 0;
};

// False only when a stop cut the connecting short. Daemons that did not answer properly stay in
// daemons_ with alive false and are passed over later by that flag.
bool Handoff::Connect() {
  // A daemon that hangs holds the run (and a stop's removal) at most this long per call.
  JsonRpcOptions options;
  options.insecure = config_.rpcInsecure;
  options.callTimeoutMs = kDaemonCallTimeoutMs;
  std::u16string refused;
  for (const std::string& url : config_.rpcDaemons) {
    Daemon daemon;
    daemon.rpc = std::make_unique<Aria2Daemon>(url, config_.rpcSecret, options);
    daemon.name = FromUtf8(daemon.rpc->Name());
    const DaemonCall call = daemon.rpc->Load(daemon.load, &job_.pictureStop);
    if (call == DaemonCall::kCancelled) {
      return false;
    }
    // Refusals are collected and shown once after the loop, while an unreachable daemon is
    // reported right away with its own error.
    if (call == DaemonCall::kRefused) {
      refused += (refused.empty() ? u"" : u"、") + daemon.name;
    } else if (call == DaemonCall::kUnreachable) {
      observer_.OnMessage(MessageKind::kStandard,
                          DaemonUnreachableText(daemon.name, FromUtf8(daemon.rpc->Error())));
    }
    daemon.alive = call == DaemonCall::kOk;
    daemons_.push_back(std::move(daemon));
  }
  if (!refused.empty()) {
    observer_.OnMessage(MessageKind::kStandard, SecretRefusedText(refused));
  }
  return true;
}

// The per-picture arrays get their full size before anything else, because End writes to them by
// index and is already called in the loop below.
void Handoff::Prepare() {
  const size_t count = list_.picUrls.size();
  list_.results.assign(count, PictureResult{});
  owner_.assign(count, kNoDaemon);
  replace_.assign(count, false);
  userAgent_ = ToUtf8(UserAgentFor(config_));
  std::u16string folder = list_.saveDir;
  // The album folder counts as local when mapping it through rpcDir gives back the same path. This
  // compares names and does not look at the disk.
  localFolder_ = DaemonFolder(FsPath(folder), config_.rpcDir) == FsPath(folder);
  observer_.OnStatus(kStatusDownloadStarted);
  observer_.OnDownloadStarted(list_.saveDir, count);
  for (size_t i = 0; i < count; ++i) {
    const std::u16string path = PathOf(i);
    // Tested before the file is looked at, so a path outside the save folder is neither probed nor
    // handed over.
    if (!IsInsideSaveFolder(list_, path)) {
      End(i, PictureState::kFailed, kReasonOutsideSaveFolder);
      continue;
    }
    uint64_t size = 0;
    if (config_.skipExisting && RegularFileSize(FsPath(path), size)) {
      End(i, PictureState::kSkipped, kReasonSkipped);
      continue;
    }
    queue_.push_back(i);
  }
}

// Built anew at each hand-over, so a picture that moves to another daemon takes the cookies and
// the replace flag of that moment.
DaemonDownload Handoff::DownloadOf(size_t index) const {
  DaemonDownload download;
  const std::u16string path = PathOf(index);
  // "/a/b/1.jpg" splits into the folder "/a/b/", slash included, and the name "1.jpg". Without a
  // slash, npos + 1 wraps to 0 and the whole path becomes the name.
  const size_t slash = path.rfind(u'/');
  download.dir = DaemonFolder(FsPath(path.substr(0, slash + 1)), config_.rpcDir);
  download.out = FsPath(path.substr(slash + 1));
  // The percent sign is not in the escaped set, so escapes already in the address are not encoded
  // a second time.
  download.uri = PercentEncode(ToUtf8(list_.picUrls[index]), kUriEscapedBytes);
  download.userAgent = userAgent_;
  download.replace = replace_[index];
  download.timeoutSec = config_.stallTimeoutSec;
  download.connectTimeoutSec = config_.responseTimeoutSec;
  {
    const std::string headers = ToUtf8(list_.HeaderOf(index));
    // The views point into headers, which therefore has to outlive the loop.
    std::string_view lines = headers;
    while (!lines.empty()) {
      const size_t end = lines.find("\r\n");
      const std::string_view line = lines.substr(0, end);
      // A last line without CRLF ends the loop by leaving an empty view.
      lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
      constexpr std::string_view kReferer = "referer:";
      // The referer has a field of its own in the download, so it is taken out of the header
      // lines, whatever the case of its name. Only spaces in front of its value are dropped.
      if (StartsWithNoCase(line, kReferer)) {
        std::string_view value = line.substr(kReferer.size());
        while (!value.empty() && value.front() == ' ') {
          value.remove_prefix(1);
        }
        download.referer = std::string(value);
      } else if (!line.empty()) {
        download.headers.emplace_back(line);
      }
    }
  }
  // Looked up with the encoded address, the same one the daemon will request.
  const std::string cookies = job_.network.Cookies().CookieHeaderFor(download.uri);
  if (!cookies.empty()) {
    download.headers.push_back("Cookie: " + cookies);
  }
  return download;
}

void Handoff::Handed(size_t d, size_t index, const std::string& gid) {
  Daemon& daemon = daemons_[d];
  owner_[index] = d;
  daemon.handed.push_back(index);
  list_.results[index].daemon = daemon.name;
  // Kept as UTF-16 in the result; Poll and StopAll turn it back into UTF-8 for their requests.
  list_.results[index].gid = FromUtf8(gid);
  observer_.OnPictureStarted(index, list_.picUrls[index], PathOf(index));
}

// The single place where a picture's final state is stored, counted and reported. It does not take
// the index out of a daemon's handed list; the callers do that.
void Handoff::End(size_t index, PictureState state, std::u16string reason, uint64_t bytes) {
  PictureResult& result = list_.results[index];
  result.state = state;
  result.reason = std::move(reason);
  result.bytes = bytes;
  if (state == PictureState::kFailed) {
    // A general cause. A caller that knows a more exact one overwrites the outcome after this
    // call.
    result.outcome.failure = FetchFailure::kTransfer;
    result.outcome.detail = result.reason;
  }
  owner_[index] = kNoDaemon;
  ++done_;
  observer_.OnPictureEnded(index, PictureEnd{state, result.reason, PathOf(index), bytes});
}

// Turns the final status of a download into a result. A completed file is checked here only when
// it can be seen locally; otherwise the daemon's word and byte count stand.
void Handoff::Ended(size_t index, const DaemonStatus& status) {
  if (status.status == "complete") {
    uint64_t size = status.completed;
    const std::string path = FsPath(PathOf(index));
    // The tests run in this order because the size limit needs the real file size, which
    // RegularFileSize puts in size. The limit is in units of 1048576 bytes: 5 gives 5242880, and a
    // file of exactly that size is kept. A limit of 0 turns the test off.
    if (!localFolder_ || !RegularFileSize(path, size)) {
      allLocal_ = false;
    } else if (const uint64_t largest = uint64_t{config_.pictureSizeLimitMb} << 20;
               largest > 0 && size > largest) {
      // Larger than the run's largest picture: not kept, as a local download keeps none.
      unlink(path.c_str());
      FetchOutcome outcome;
      outcome.failure = FetchFailure::kTooLarge;
      outcome.limit = largest;
      End(index, PictureState::kFailed, FailureReason(outcome));
      // Must follow End, which has just stored kTransfer as the failure.
      list_.results[index].outcome = outcome;
      return;
    } else if (!config_.keepNonPictures) {
      // What is no picture by its first bytes (a page, a script, text) is not kept, as a local
      // download keeps none.
      std::string head;
      // A file whose beginning cannot be read is not judged and counts as saved.
      if (ReadFilePrefix(path, kPictureHeadBytes, head) && !IsPictureBody(head, {})) {
        unlink(path.c_str());
        FetchOutcome outcome;
        outcome.failure = FetchFailure::kNotPicture;
        End(index, PictureState::kFailed, FailureReason(outcome));
        list_.results[index].outcome = outcome;
        return;
      }
    }
    End(index, PictureState::kSaved, {}, size);
  } else if (status.status == "error") {
    End(index, PictureState::kFailed,
        DaemonErrorReason(status.errorCode, FromUtf8(status.errorMessage)));
  } else if (status.status == "removed") {
    End(index, PictureState::kFailed, kReasonRemovedOnDaemon);
  } else {
    End(index, PictureState::kFailed, DaemonErrorReason(0, FromUtf8(status.errorMessage)));
  }
}

// Takes a daemon out of the run and puts its unfinished pictures back at the head of the queue.
void Handoff::Lose(size_t d) {
  Daemon& daemon = daemons_[d];
  // Cleared before the message is built, so that Alive() there counts only the other daemons.
  daemon.alive = false;
  observer_.OnMessage(MessageKind::kStandard,
                      DaemonLostText(daemon.name, FromUtf8(daemon.rpc->Error()),
                                     daemon.handed.size(), Alive() > 0));
  // Walked backwards because each index is pushed to the front: handed 3, 5 and a queue of 8
  // become 3, 5, 8.
  for (auto it = daemon.handed.rbegin(); it != daemon.handed.rend(); ++it) {
    owner_[*it] = kNoDaemon;
    replace_[*it] = true;
    // The old daemon and GID no longer describe the picture; Handed fills them in again if another
    // daemon takes it.
    list_.results[*it].daemon.clear();
    list_.results[*it].gid.clear();
    queue_.push_front(*it);
  }
  daemon.handed.clear();
}

void Handoff::FailQueue(std::u16string_view reason) {
  while (!queue_.empty()) {
    const size_t index = queue_.front();
    queue_.pop_front();
    End(index, PictureState::kFailed, std::u16string(reason));
  }
}

// Hands daemon d as many pictures as its free slots, and one more round of them, take. False
// when the daemon was lost.
bool Handoff::HandOver(size_t d) {
  Daemon& daemon = daemons_[d];
  const DaemonCall load = daemon.rpc->Load(daemon.load, &job_.pictureStop);
  // A stop is not a loss: the daemon stays alive so that StopAll can still ask it to remove its
  // downloads.
  if (load == DaemonCall::kCancelled) {
    return true;
  }
  if (load != DaemonCall::kOk) {
    Lose(d);
    return false;
  }
  // With 5 concurrent downloads the target is 10; with 5 active and 2 waiting there is room for 3.
  // The extra round keeps the daemon supplied between polls.
  const uint64_t target = 2 * daemon.load.maxConcurrent;
  const uint64_t taken = daemon.load.active + daemon.load.waiting;
  // Compared before subtracting, since the unsigned difference would wrap when the daemon already
  // holds more than the target.
  const size_t room = taken >= target ? 0 : static_cast<size_t>(target - taken);
  const size_t count = std::min({room, queue_.size(), kDaemonBatch});
  if (count == 0) {
    return true;
  }
  std::vector<size_t> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
  std::vector<DaemonDownload> downloads;
  downloads.reserve(count);
  for (const size_t index : batch) {
    downloads.push_back(DownloadOf(index));
  }
  std::vector<DaemonAdded> added;
  // Not cancelled by a stop: a hand-over cut off midway could leave downloads on the daemon
  // that the job never heard of and so could not remove.
  if (daemon.rpc->Add(downloads, added) != DaemonCall::kOk) {
    // The batch returns to the front first and Lose then puts the earlier pictures before it, so
    // the original order is kept.
    queue_.insert(queue_.begin(), batch.begin(), batch.end());
    Lose(d);
    return false;
  }
  // Answers are matched to pictures by position. A refused picture fails on its own and does not
  // cost the daemon its place.
  for (size_t i = 0; i < count; ++i) {
    if (added[i].ok) {
      Handed(d, batch[i], added[i].gid);
    } else {
      End(batch[i], PictureState::kFailed,
          DaemonErrorReason(added[i].code, FromUtf8(added[i].message)));
    }
  }
  return true;
}

// Asks daemon d where its pictures have got to and ends those that have ended. False when the
// daemon was lost.
bool Handoff::Poll(size_t d) {
  Daemon& daemon = daemons_[d];
  // Works on a copy, and daemon.handed is replaced only after all answers are in. A stop or a loss
  // between batches thus leaves the full list for StopAll or Lose.
  std::vector<size_t> pictures = daemon.handed;
  std::vector<DaemonStatus> statuses;
  statuses.reserve(pictures.size());
  // 450 pictures are asked about in requests of 200, 200 and 50.
  for (size_t start = 0; start < pictures.size(); start += kDaemonBatch) {
    const size_t end = std::min(pictures.size(), start + kDaemonBatch);
    std::vector<std::string> gids;
    for (size_t i = start; i < end; ++i) {
      gids.push_back(ToUtf8(list_.results[pictures[i]].gid));
    }
    std::vector<DaemonStatus> some;
    const DaemonCall call = daemon.rpc->Status(gids, some, &job_.pictureStop);
    if (call == DaemonCall::kCancelled) {
      return true;
    }
    if (call != DaemonCall::kOk) {
      Lose(d);
      return false;
    }
    // Batches are appended in order, so statuses[i] belongs to pictures[i].
    statuses.insert(statuses.end(), some.begin(), some.end());
  }
  std::vector<size_t> running;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (statuses[i].Finished()) {
      Ended(pictures[i], statuses[i]);
    } else {
      running.push_back(pictures[i]);
      observer_.OnPictureBytes(pictures[i], statuses[i].completed, statuses[i].total);
    }
  }
  daemon.handed = std::move(running);
  return true;
}

// Each round hands over first and polls second, so slots freed by finished pictures are filled in
// the next round. A daemon lost while polling refills the queue, which keeps the loop going.
void Handoff::Follow() {
  // A value done_ does not take, so the first round reports progress even when nothing has ended
  // yet.
  size_t shown = static_cast<size_t>(-1);
  for (;;) {
    for (size_t d = 0; d < daemons_.size() && !Stopped(); ++d) {
      if (daemons_[d].alive && !queue_.empty()) {
        HandOver(d);
      }
    }
    // With no daemon alive the queue could not shrink and the loop would not end, so its pictures
    // fail here. The same test follows the polling, which can lose the last daemon.
    if (Alive() == 0) {
      FailQueue(kReasonNoDaemonLeft);
    }
    if (Stopped()) {
      break;
    }
    for (size_t d = 0; d < daemons_.size() && !Stopped(); ++d) {
      if (daemons_[d].alive && !daemons_[d].handed.empty()) {
        Poll(d);
      }
    }
    if (Alive() == 0) {
      FailQueue(kReasonNoDaemonLeft);
    }
    if (done_ != shown) {
      shown = done_;
      observer_.OnStatus(DownloadedText(done_, list_.picUrls.size()));
    }
    const bool busy = std::any_of(daemons_.begin(), daemons_.end(),
                                  [](const Daemon& d) { return d.alive && !d.handed.empty(); });
    // A lost daemon does not count as busy, because Lose has emptied its list into the queue.
    if ((queue_.empty() && !busy) || Stopped()) {
      break;
    }
    // The pause between rounds; a stop ends it early.
    if (job_.pictureStop.WaitFor(std::chrono::milliseconds(kDaemonPollMs))) {
      break;
    }
  }
  if (Stopped()) {
    StopAll();
  }
}

// Runs in two passes: first every daemon is asked to remove its downloads, then each is waited
// for. Asking all of them first lets the removals go on side by side during the wait.
void Handoff::StopAll() {
  // Pictures never handed over were not tried.
  for (const size_t index : queue_) {
    // Written directly rather than through End, so the observer gets no end for pictures it never
    // saw started.
    list_.results[index].state = PictureState::kStopped;
    list_.results[index].reason = kReasonStopped;
  }
  queue_.clear();
  for (Daemon& daemon : daemons_) {
    if (!daemon.alive || daemon.handed.empty()) {
      continue;
    }
    std::vector<std::string> gids;
    for (const size_t index : daemon.handed) {
      gids.push_back(ToUtf8(list_.results[index].gid));
    }
    if (daemon.rpc->Remove(gids) != DaemonCall::kOk) {
      // Keeps the wait below from asking this daemon again; its pictures are still ended as
      // stopped.
      daemon.alive = false;
    }
  }
  // What was removed, once the daemon says so, goes with its partial file (when it is here).
  const Clock::time_point until = Clock::now() + kRemoveWait;
  // The deadline is shared: time spent on one daemon is gone for the next.
  for (Daemon& daemon : daemons_) {
    while (daemon.alive && !daemon.handed.empty() && Clock::now() < until) {
      std::vector<std::string> gids;
      for (const size_t index : daemon.handed) {
        gids.push_back(ToUtf8(list_.results[index].gid));
      }
      std::vector<DaemonStatus> statuses;
      // Called without the stop token, since this wait takes place after the stop was given.
      if (daemon.rpc->Status(gids, statuses) != DaemonCall::kOk) {
        break;
      }
      std::vector<size_t> running;
      for (size_t i = 0; i < gids.size(); ++i) {
        const size_t index = daemon.handed[i];
        // A picture that ended before its removal took hold keeps its real result instead of
        // counting as stopped.
        if (statuses[i].status == "complete" || statuses[i].status == "error") {
          Ended(index, statuses[i]);
        } else if (statuses[i].Finished()) {
          if (localFolder_) {
            const std::string path = FsPath(PathOf(index));
            // aria2 keeps its progress in a control file named after the download with ".aria2"
            // added; it goes along with the partial picture.
            unlink((path + ".aria2").c_str());
            unlink(path.c_str());
          }
          End(index, PictureState::kStopped, kReasonStopped);
        } else {
          running.push_back(index);
        }
      }
      daemon.handed = std::move(running);
      if (!daemon.handed.empty()) {
        usleep(50000);
      }
    }
    // Whatever the daemon did not confirm, through a failed call or the deadline, still needs a
    // final state. Its files are not touched, as the daemon may still be writing them.
    for (const size_t index : daemon.handed) {
      End(index, PictureState::kStopped, kReasonStopped);
    }
    daemon.handed.clear();
  }
}

// Every picture at once, spread over the daemons by their free slots; none is followed.
void Handoff::Detach() {
  // One pass normally empties the queue. Another follows when a daemon is lost, sharing its
  // pictures among those left; each loss lowers Alive(), which bounds the retries.
  while (!queue_.empty() && Alive() > 0 && !Stopped()) {
    // Each daemon's share, by weight (its free slots, at least 1): the picture goes to the
    // daemon that has the fewest for its weight.
    std::vector<std::vector<size_t>> shares(daemons_.size());
    std::vector<uint64_t> weights(daemons_.size(), 0);
    for (size_t d = 0; d < daemons_.size(); ++d) {
      // Weight 0 marks a daemon that is gone. A live one with no free slots still gets 1, so it
      // can take pictures when all are full.
      weights[d] = daemons_[d].alive ? std::max<uint64_t>(1, daemons_[d].load.FreeSlots()) : 0;
    }
    for (const size_t index : queue_) {
      // Cross-multiplied to avoid division, and counted as if the picture were already added. With
      // weights 3 and 1 the first three pictures go to the first daemon; at the fourth, 1 * 3 < 4
      // * 1 sends it to the second. The loop condition guarantees a live daemon, so best is set.
      size_t best = kNoDaemon;
      for (size_t d = 0; d < daemons_.size(); ++d) {
        if (weights[d] == 0) {
          continue;
        }
        // shares[d].size() / weights[d] < shares[best].size() / weights[best]
        if (best == kNoDaemon ||
            (shares[d].size() + 1) * weights[best] < (shares[best].size() + 1) * weights[d]) {
          best = d;
        }
      }
      shares[best].push_back(index);
    }
    queue_.clear();
    for (size_t d = 0; d < daemons_.size(); ++d) {
      std::vector<size_t>& share = shares[d];
      for (size_t start = 0; start < share.size(); start += kDaemonBatch) {
        const size_t end = std::min(share.size(), start + kDaemonBatch);
        std::vector<DaemonDownload> downloads;
        for (size_t i = start; i < end; ++i) {
          downloads.push_back(DownloadOf(share[i]));
        }
        std::vector<DaemonAdded> added;
        const DaemonCall call =
            Stopped() ? DaemonCall::kCancelled : daemons_[d].rpc->Add(downloads, added);
        if (call != DaemonCall::kOk) {
          // Puts back this batch and the rest of the share; earlier batches are already handed
          // over. If the daemon is lost, Lose queues those again too.
          queue_.insert(queue_.end(), share.begin() + static_cast<std::ptrdiff_t>(start),
                        share.end());
          if (call != DaemonCall::kCancelled) {
            Lose(d);
          }
          // Ends this daemon's share only; the other daemons still get theirs.
          break;
        }
        for (size_t i = start; i < end; ++i) {
          if (added[i - start].ok) {
            Handed(d, share[i], added[i - start].gid);
          } else {
            End(share[i], PictureState::kFailed,
                DaemonErrorReason(added[i - start].code, FromUtf8(added[i - start].message)));
          }
        }
      }
    }
  }
  // Only pictures not yet handed over are marked as stopped. Those already accepted stay with
  // their daemons, as StopAll is not called here.
  if (Stopped()) {
    for (const size_t index : queue_) {
      list_.results[index].state = PictureState::kStopped;
      list_.results[index].reason = kReasonStopped;
    }
    queue_.clear();
  }
  // Still holds pictures only when no daemon is left; after a stop the queue is already empty and
  // this does nothing.
  FailQueue(kReasonNoDaemonLeft);
  // The pictures handed over are the daemons' now.
  for (Daemon& daemon : daemons_) {
    // Their results keep the daemon and GID stored by Handed, while their state stays as Prepare
    // set it.
    daemon.handed.clear();
  }
}

void Handoff::Fix() {
  const uint16_t options = job_.request.settings.options;
  if ((options & (OPT_FIX_FORMAT | OPT_FIX_ORDER)) == 0) {
    return;
  }
  // Both fixes work on the album's files, so one completed file that is not here is enough to skip
  // them for the whole album.
  if (!localFolder_ || !allLocal_) {
    observer_.OnMessage(MessageKind::kStandard, kMsgFixesSkipped);
    return;
  }
  // When both are chosen, the format fix runs before the order fix.
  if ((options & OPT_FIX_FORMAT) != 0) {
    FixPicFormat(list_);
  }
  if ((options & OPT_FIX_ORDER) != 0) {
    FixPicOrder(list_);
  }
}

std::u16string Handoff::Run() {
  if (!Connect()) {
    // The stop came before Prepare, so the results are sized here to give each picture an entry.
    list_.results.assign(list_.picUrls.size(), PictureResult{});
    return {};
  }
  if (Alive() == 0) {
    observer_.OnMessage(MessageKind::kOwn, kMsgNoDaemon);
    return kMsgNoDaemon;
  }
  Prepare();
  // Both branches report the end that matches the start reported in Prepare. Only the followed run
  // goes on to the fixes, since detached downloads may still be running.
  if (config_.rpcDetach) {
    Detach();
    observer_.OnDownloadEnded();
    return {};
  }
  Follow();
  observer_.OnDownloadEnded();
  Fix();
  return {};
}

}  // namespace

std::u16string SecretRefusedText(std::u16string_view names) {
  return u"aria2 守护进程拒绝了密钥（--rpc-secret）：" + std::u16string(names);
}

std::u16string DaemonUnreachableText(std::u16string_view name, std::u16string_view why) {
  return u"无法连接 aria2 守护进程 " + std::u16string(name) + u"（" + std::u16string(why) +
         u"），已略过";
}

std::u16string DaemonLostText(std::u16string_view name, std::u16string_view why, size_t pictures,
                              bool othersLeft) {
  // The closing words depend on othersLeft, which Lose takes from the daemons still alive.
  return u"aria2 守护进程 " + std::u16string(name) + u" 已断开（" + std::u16string(why) +
         u"），它未完成的 " + DecimalText(static_cast<int64_t>(pictures)) +
         (othersLeft ? u" 张图片改交其他守护进程" : u" 张图片已无守护进程可交");
}

std::u16string DaemonErrorReason(int64_t code, std::u16string_view message) {
  std::u16string reason = u"aria2 错误 " + DecimalText(code);
  // Without a message the colon is left out and the text ends with the code.
  if (!message.empty()) {
    reason += u"：" + std::u16string(message);
  }
  return reason;
}

std::u16string HandPicturesToDaemons(RunningJob& job) {
  // The Handoff lives for this call only and refers to job, so job must stay in place until Run
  // returns.
  return Handoff(job).Run();
}

}  // namespace tarnwick
