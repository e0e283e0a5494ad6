/*
 * Carries one download job from the save path to the end text, and starts, stops and joins the
 * thread it runs on. The button handler moves runState from Idle to Running and launches the
 * thread. The job then prepares the folder, crawls the pages into the shared list of
 * TheDownloadJob(), and writes list files or downloads the pictures. A stop reaches these stages
 * through runState, stopFlag and the page token. runState has to come back to Idle at the end,
 * since the button starts a job only from Idle.
 */
#include "job/download_job_runner.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "download/download_manager.h"
#include "download/list_files.h"
#include "download/post_process.h"
#include "download/save_containment.h"
#include "download/save_dir.h"
#include "download/stale_temp_files.h"
#include "extract/control_ids.h"
#include "job/page_loop.h"
#include "job/picture_list.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// Downloads the picture list on a manager thread and post-processes it. Job thread.
void DownloadPictures(JobHost& host) {
  DownloadJob& job = TheDownloadJob();
  const AppConfig config = host.Config();
  job.skipExisting = config.skipExisting;
  job.keepNonPictures = config.keepNonPictures;
  job.stallTimeoutMs = config.stallTimeoutSec * 1000;
  job.responseTimeoutMs = config.responseTimeoutSec * 1000;
  // A configured size limit of 5 is stored as 5120 and a time limit of 60 as 60000.
  job.pictureLimits =
      PictureLimits{0, config.pictureSizeLimitMb * 1024, config.pictureTimeLimitSec * 1000};
  job.userAgent = UserAgentFor(config);
  host.window.SetText(ctl::kStatus, kStatusDownloadStarted);
  // A stop that arrived after the page loop's last check is not lost.
  stopFlag.store(host.runState.load() == RunState::StopRequested ? 1 : 0);
  std::thread manager;
  if (!StartStdThread(manager, [&host] { DownPicFunc(host.network); })) {
    host.window.ShowOwnMessage(kMsgManagerThreadFailed);
    return;
  }
  // The join keeps host alive for the lambda that refers to it, and lets the post-processing start
  // only after DownPicFunc has returned.
  manager.join();
  // Read after the download, so an option changed while it ran still counts.
  const AppSettings settings = host.Settings();
  if ((settings.options & OPT_FIX_FORMAT) != 0) {
    FixPicFormat();
  }
  if ((settings.options & OPT_FIX_ORDER) != 0) {
    FixPicOrder();
  }
}

// What the end text adds for a run that found no picture.
std::u16string NothingFoundSuffix(const JobHost& host, size_t count) {
  if (count > 0 || host.runState.load() == RunState::StopRequested) {
    return {};
  }
  // With 0 pages read and 2 failed the text blames the reading; with 1 read and 2 failed it blames
  // the rules.
  if (host.pagesRead == 0 && !host.failedPages.empty()) {
    return kEndNoPageRead;
  }
  if (host.pagesRead > 0) {
    return kEndNoAddressMatched;
  }
  return {};
}

// Writes one download list of the job (WriteThunderList or WriteAria2List) into the album
// folder; a list that is refused or cannot be written is reported as a failure of the run.
void WriteList(JobHost& host, std::u16string_view extension,
               bool (*write)(const std::u16string& path)) {
  const DownloadJob& job = TheDownloadJob();
  const std::u16string path = job.saveDir + AlbumFileName(host.albumName, extension);
  if (!IsInsideSaveFolder(job, path)) {
    ReportFileFailure(host, path, kReasonOutsideSaveFolder);
    return;
  }
  // Cleared so that a value left by an earlier call is not reported as the cause. A write that
  // fails without setting errno is reported as EIO.
  errno = 0;
  if (!write(path)) {
    ReportFileFailure(host, path, FileErrorReason(job.FileErrorCause(errno != 0 ? errno : EIO)));
  }
}

}  // namespace

std::u16string EndText(int64_t end, size_t count, size_t failed, int64_t seconds,
                       std::u16string_view suffix) {
  // count is the whole list, failures included: 12 listed, 2 failed and 30 seconds give
  // "下载图片12张，失败2张，用时 30s" after the time.
  std::u16string text = FormatLocalTime(u"%Y-%m-%d %H:%M:%S", end) + u":下载结束，下载图片" +
                        DecimalText(static_cast<int64_t>(count)) + u"张";
  if (failed > 0) {
    text += u"，失败" + DecimalText(static_cast<int64_t>(failed)) + u"张";
  }
  text += u"，用时 " + DecimalText(seconds) + u"s";
  text += suffix;
  return text;
}

std::u16string UserAgentFor(const AppConfig& config) {
  return config.userAgent.empty() ? std::u16string(kUserAgent) : FromUtf8(config.userAgent);
}

void RunDownloadJob(JobHost& host) {
  WindowOps& window = host.window;
  DownloadJob& job = TheDownloadJob();

  std::u16string path = window.GetText(ctl::kSavePath);
  TrimWhiteSpace(path);
  if (path.empty()) {
    window.ShowOwnMessage(kMsgNoSaveDir);
    host.runState.store(RunState::Idle);
    return;
  }
  host.albumName.clear();
  // back() needs the empty test above. The closing slash lets file names be appended directly:
  // "a/b" becomes "a/b/".
  if (path.back() != u'/') {
    path += u'/';
  }
  if (!PrepareSaveDir(path, host.startFolder, window)) {
    window.ShowOwnMessage(kMsgCannotMakeSaveDir);
    host.runState.store(RunState::Idle);
    return;
  }
  job.StartList(path);
  host.usedNames.clear();
  host.lastNumbers.clear();
  host.folderListed = false;
  host.folderNames.clear();
  host.failedPages.clear();
  host.failedFiles.clear();
  host.sourceNamePath.clear();
  host.sourceNameLines.clear();
  host.pagesRead = 0;
  host.pageStop.Reset();

  // Called without the button (Idle): the job marks itself running. A stop request that came
  // in the meantime stays.
  RunState idle = RunState::Idle;
  host.runState.compare_exchange_strong(idle, RunState::Running);
  window.SetText(ctl::kDownloadButton, kButtonStop);
  window.SetText(ctl::kStatus, kStatusGettingPages);
  host.runStart = NowSeconds();

  CrawlPages(host);
  // The pictures listed so far, the run stopped or not.
  WriteSourceNames(host);

  const size_t count = job.picUrls.size();
  // A stopped run keeps what it listed, but writes no download list and fetches no picture.
  const bool listed = count > 0 && host.runState.load() != RunState::StopRequested;
  if (listed && !host.listOnly) {
    RemoveStaleTempFiles(job);  // what a killed run left where this one writes
    const bool thunder = (host.Settings().options & OPT_THUNDER_ONLY) != 0;
    const bool aria2 = host.Config().aria2Only;
    if (thunder) {
      WriteList(host, u".lst", &WriteThunderList);
    }
    if (aria2) {
      WriteList(host, u".aria2.txt", &WriteAria2List);
    }
    // Both lists can be written in one run, and either of them takes the place of the download.
    if (!thunder && !aria2) {
      DownloadPictures(host);
    }
  }

  host.runEnd = NowSeconds();
  std::u16string suffix = NothingFoundSuffix(host, count);
  if (!host.failedFiles.empty()) {
    suffix += kEndFileNotWritten;
  }
  window.SetText(ctl::kStatus,
                 EndText(host.runEnd, job.picUrls.size(), job.CountResults(PictureState::Failed),
                         host.runEnd - host.runStart, suffix));
  // The folder and the choice to open it are settled before runState turns Idle, so nothing below
  // reads the shared job after that. listed dates from before the download, so a stop during the
  // download still lets the folder open.
  const std::u16string saveDir = job.saveDir;
  const bool openFolder =
      listed && !host.listOnly && (host.Settings().options & OPT_OPEN_FOLDER) != 0;
  host.runState.store(RunState::Idle);
  window.SetText(ctl::kDownloadButton, kButtonDownload);
  if (openFolder) {
    window.OpenFolder(saveDir);
  }
}

void RequestStop(JobHost& host) {
  RunState state = host.runState.load();
  while (state != RunState::Idle) {
    // A failed exchange reloads state, so the loop retries with the current value and leaves once
    // the job is Idle. A plain store could overwrite the Idle of a job that has just ended, and
    // the button would then keep asking for a stop.
    if (host.runState.compare_exchange_weak(state, RunState::StopRequested)) {
      stopFlag.store(1);
      host.pageStop.Cancel();
      CancelRunningDownloads();
      return;
    }
  }
}

JobLauncher::~JobLauncher() {
  // Stopping first makes the join wait for a job being cut short, not for a full run.
  RequestStop(host_);
  Join();
}

void JobLauncher::SetOnFinished(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onFinished_ = std::move(callback);
}

bool JobLauncher::OnDownloadButton() {
  std::lock_guard lock(mutex_);
  if (host_.runState.load() != RunState::Idle) {
    RequestStop(host_);
    return false;
  }
  // runState turns Idle before the thread has ended, so the old thread may still be joinable here.
  // Assigning to a joinable std::thread would terminate the program.
  if (thread_.joinable()) {
    thread_.join();
  }
  // Set before the thread exists, so that a second press during start-up counts as a stop. The
  // catch block takes it back when no thread could be made.
  host_.runState.store(RunState::Running);
  try {
    thread_ = std::thread([this, finished = onFinished_] {
      RunDownloadJob(host_);
      if (finished) {
        finished();
      }
    });
  } catch (const std::system_error&) {
    host_.runState.store(RunState::Idle);
    host_.window.ShowOwnMessage(kMsgJobThreadFailed);
    return false;
  }
  return true;
}

void JobLauncher::Join() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace tarnwick
