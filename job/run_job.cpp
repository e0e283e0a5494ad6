#include "job/run_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "download/download_manager.h"
#include "download/list_files.h"
#include "download/post_process.h"
#include "download/save_containment.h"
#include "download/save_dir.h"
#include "download/stale_temp_files.h"
#include "job/daemon_handoff.h"
#include "job/page_loop.h"
#include "job/picture_archive_steps.h"
#include "job/picture_list.h"
#include "job/running_job.h"
#include "net/fetch_outcome.h"
#include "store/picture_archive.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// Passes the download's news on to the job's observer (both on the job thread).
class DownloadReport : public DownloadEvents {
 public:
  explicit DownloadReport(RunningJob& job) : job_(job) {}

  void OnPictureStarted(size_t index) override {
    const DownloadJob& list = job_.list;
    job_.observer.OnPictureStarted(index, list.picUrls[index],
                                   PictureSavePath(list.saveDir, list.fileNames[index]));
  }
  void OnPictureBytes(size_t index, uint64_t received, uint64_t total) override {
    job_.observer.OnPictureBytes(index, received, total);
  }
  void OnPictureEnded(size_t index, const PictureResult& result) override {
    const DownloadJob& list = job_.list;
    const std::u16string& name = result.newName.empty() ? list.fileNames[index] : result.newName;
    job_.observer.OnPictureEnded(
        index,
        PictureEnd{result.state, result.reason, PictureSavePath(list.saveDir, name), result.bytes});
  }
  void OnProgress(size_t done, size_t total) override {
    job_.observer.OnStatus(DownloadedText(done, total));
  }

 private:
  RunningJob& job_;
};

// The page each picture of the list came from: the pages add their pictures in turn.
std::vector<std::u16string> PageOfPictures(const RunningJob& job) {
  std::vector<std::u16string> pageOf;
  for (const PageResult& page : job.pages) {
    pageOf.insert(pageOf.end(), page.pictures, page.address);
  }
  pageOf.resize(job.list.picUrls.size());
  return pageOf;
}

// How the run's pictures are fetched: the download dialog's settings and tarnwick.ini's. Set
// before the first picture is listed.
void SetDownloadSettings(RunningJob& job) {
  DownloadJob& list = job.list;
  const AppConfig& config = job.request.config;
  list.skipExisting = config.skipExisting;
  list.keepNonPictures = config.keepNonPictures;
  const AppSettings& settings = job.request.settings;
  list.stallTimeoutMs = config.stallTimeoutSec * 1000;
  // The download dialog's time-out is the pictures' response time-out; a record that has none
  // (0) leaves the configuration's.
  list.responseTimeoutMs =
      (settings.timeoutSec != 0 ? settings.timeoutSec : config.responseTimeoutSec) * 1000;
  list.smallestKiB = settings.minSizeK;
  list.largestKiB = settings.maxSizeK;
  list.pictureLimits =
      PictureLimits{0, config.pictureSizeLimitMb * 1024, config.pictureTimeLimitSec * 1000}
          .Narrowed(settings.minSizeK, settings.maxSizeK);
  // The dialog's thread count (1 to 15); a record outside that range has the load default.
  list.threadCount = settings.threadCount >= 1 && settings.threadCount <= kMaxDownloadSlots
                         ? settings.threadCount
                         : 5;
  list.retries = config.retries;
  list.retryAfterLimitMs = config.retryAfterLimitSec * 1000;
  list.perHost = config.perHost;
  list.waitMs = config.waitMs;
  list.randomWait = config.randomWait;
  list.limitRate = config.limitRate;
  list.userAgent = UserAgentFor(config);
}

// The download of a run that fetches its pictures itself: it starts with the first picture
// listed, fetches each picture once it is listed while later pages are read, and once the
// listing has ended waits for the rest and post-processes the whole list. Job thread.
class DownloadAlongside : public ListingFeed {
 public:
  explicit DownloadAlongside(RunningJob& job)
      : job_(job), report_(job), download_(job.list, job.network, job.pictureStop) {}

  void PicturesListed() override {
    DownloadJob& list = job_.list;
    const size_t count = list.picUrls.size();
    const size_t published = download_.Published();
    if (count == published) {
      return;
    }
    if (!started_) {
      Start();
    }
    if (usedArchive_ != nullptr) {
      for (size_t i = published; i < count; ++i) {
        MarkArchivedPicture(list, i, archive_);
      }
    }
    download_.Publish();
    job_.observer.OnDownloadTotal(count, false);
    // The news of the pictures under way, now and then while a page lists many.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ >= kReportInterval) {
      lastReport_ = now;
      download_.Report(report_);
    }
  }

  void WhileWaiting() override { download_.Report(report_); }

  // Waits for the pictures listed, then post-processes the list. Nothing when none was listed.
  void Finish() {
    if (!started_) {
      return;
    }
    DownloadJob& list = job_.list;
    job_.observer.OnDownloadTotal(list.picUrls.size(), true);
    if (!job_.Stopped()) {
      job_.observer.OnStatus(kStatusDownloadStarted);
    }
    // A stop that came before is not lost: the token is cancelled already.
    download_.Finish(report_);
    job_.observer.OnDownloadEnded();
    const AppConfig& config = job_.request.config;
    const bool dedupe =
        config.dedupe == Choice::kOn || (config.dedupe == Choice::kAuto && config.archive);
    std::vector<std::string> digests;
    if (dedupe || usedArchive_ != nullptr) {
      digests = SavedPictureDigests(list);
    }
    if (dedupe) {
      KeepOneOfSamePictures(list, digests, usedArchive_);
    }
    const uint16_t options = job_.request.settings.options;
    if ((options & OPT_FIX_FORMAT) != 0) {
      // A picture left with the extension of another type is a file of the run that failed.
      std::vector<FormatFixFailure> notRenamed;
      FixPicFormat(list, &notRenamed);
      for (const FormatFixFailure& failure : notRenamed) {
        ReportFileFailure(job_, failure.path,
                          failure.error != 0 ? FileErrorReason(list.FileErrorCause(failure.error))
                                             : std::u16string(kReasonOutsideSaveFolder));
      }
    }
    if ((options & OPT_FIX_ORDER) != 0) {
      FixPicOrder(list);
    }
    if (usedArchive_ != nullptr &&
        !RecordSavedPictures(list, digests, PageOfPictures(job_), archive_)) {
      job_.observer.OnMessage(MessageKind::kStandard,
                              ArchiveFailedText(job_.request.archiveFile, archive_.LastError()));
    }
  }

 private:
  // The first picture is listed: its album folder is made.
  void Start() {
    started_ = true;
    DownloadJob& list = job_.list;
    // What a killed run left where this one writes; whether it left parts to be resumed.
    // (No worker runs yet: the first picture is published after this.)
    RemoveStaleTempFiles(list, &list.keptParts);
    // The archive of done pictures: what it holds is skipped, what is saved goes into it. One
    // that cannot be opened is named, and the run goes on without it.
    const AppConfig& config = job_.request.config;
    if (config.archive && !job_.request.archiveFile.empty()) {
      if (archive_.Open(job_.request.archiveFile)) {
        usedArchive_ = &archive_;
      } else {
        job_.observer.OnMessage(MessageKind::kStandard,
                                ArchiveFailedText(job_.request.archiveFile, archive_.LastError()));
      }
    }
    job_.observer.OnDownloadStarted(list.saveDir, list.picUrls.size());
  }

  static constexpr std::chrono::milliseconds kReportInterval{10};

  RunningJob& job_;
  DownloadReport report_;
  std::chrono::steady_clock::time_point lastReport_{};
  PictureArchive archive_;
  PictureArchive* usedArchive_ = nullptr;
  bool started_ = false;
  // Last, so that its workers are joined before the rest goes.
  PictureDownload download_;
};

// What the end text adds for a run that found no picture.
std::u16string NothingFoundSuffix(RunningJob& job, size_t pagesRead, size_t count) {
  if (count > 0 || job.Stopped()) {
    return {};
  }
  const size_t pagesFailed = job.pages.size() - pagesRead;
  if (pagesRead == 0 && pagesFailed > 0) {
    return kEndNoPageRead;
  }
  if (pagesRead > 0) {
    return kEndNoAddressMatched;
  }
  return {};
}

// Writes one download list of the job (WriteThunderList or WriteAria2List) into the album
// folder; a list that is refused or cannot be written is reported as a failure of the run.
void WriteList(RunningJob& job, std::u16string_view extension,
               bool (*write)(const DownloadJob& list, const std::u16string& path)) {
  const DownloadJob& list = job.list;
  const std::u16string path = list.saveDir + AlbumFileName(job.albumName, extension);
  if (!IsInsideSaveFolder(list, path)) {
    ReportFileFailure(job, path, kReasonOutsideSaveFolder);
    return;
  }
  errno = 0;
  if (!write(list, path)) {
    ReportFileFailure(job, path, FileErrorReason(list.FileErrorCause(errno != 0 ? errno : EIO)));
  }
}

// The job's account of its pictures, in pictures (sized for the list beforehand, or here): each
// entry of the list with its result, if any. The list's texts move into it (the job has ended).
void PicturesOf(DownloadJob& list, std::vector<JobPicture>& pictures) {
  pictures.resize(list.picUrls.size());
  for (size_t i = 0; i < list.picUrls.size(); ++i) {
    JobPicture& picture = pictures[i];
    picture.address = std::move(list.picUrls[i]);
    picture.fileName = std::move(list.fileNames[i]);
    if (i < list.results.size()) {
      PictureResult& result = list.results[i];
      picture.state = result.state;
      picture.outcome = std::move(result.outcome);
      picture.reason = std::move(result.reason);
      picture.bytes = result.bytes;
      picture.daemon = result.daemon;
      picture.gid = result.gid;
    }
  }
}

// The result of a job that could not run: why, in message (already shown).
JobResult NotRun(const JobRequest& request, std::u16string message) {
  JobResult result;
  result.end = request.stop.stop_requested() ? JobEnd::kStopped : JobEnd::kError;
  result.message = std::move(message);
  return result;
}

}  // namespace

std::u16string ArchiveFailedText(const std::u16string& file, const std::u16string& error) {
  return u"无法使用下载记录 " + file + u"：" + error;
}

std::u16string EndText(int64_t end, size_t count, size_t failed, int64_t seconds,
                       std::u16string_view suffix) {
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

JobResult RunJob(const JobRequest& request, JobObserver& observer) {
  if (request.network == nullptr) {
    return NotRun(request, {});
  }
  // On the heap, so that its lists can outlive the call (JobRequest::endsProcess).
  const auto running = std::make_shared<RunningJob>(request, observer);
  RunningJob& job = *running;
  // Runs on the thread that asks for the stop (or here, when it was asked for already).
  const std::stop_callback onStop(request.stop, [&job] {
    job.pageStop.Cancel();
    job.pictureStop.Cancel();
  });

  std::u16string path = request.saveFolder;
  TrimWhiteSpace(path);
  if (path.empty()) {
    observer.OnMessage(MessageKind::kOwn, kMsgNoSaveDir);
    return NotRun(request, kMsgNoSaveDir);
  }
  if (path.back() != u'/') {
    path += u'/';
  }
  // A list only (--print) makes no folder.
  std::u16string failedFolder;
  int folderError = 0;
  if (request.listOnly) {
    NormaliseSaveDir(path, request.startFolder);
  } else if (!PrepareSaveDir(path, request.startFolder, failedFolder, &folderError)) {
    observer.OnMessage(MessageKind::kStandard, failedFolder);
    observer.OnMessage(MessageKind::kOwn, kMsgCannotMakeSaveDir);
    JobResult result = NotRun(request, kMsgCannotMakeSaveDir);
    result.failedFiles.push_back(
        FileFailure{failedFolder, u"无法创建文件夹：" + SystemErrorText(folderError)});
    return result;
  }
  DownloadJob& list = job.list;
  list.StartList(path);

  job.runningReported = true;
  observer.OnRunState(RunState::kRunning);
  observer.OnStatus(kStatusGettingPages);
  JobResult result;
  result.startTime = NowSeconds();

  // The pictures are downloaded here, as they are listed, unless the run only lists them, writes
  // a download list or hands them to aria2 daemons.
  const bool thunder = (request.settings.options & OPT_THUNDER_ONLY) != 0;
  const bool aria2 = request.config.aria2Only;
  const bool daemons =
      !thunder && !aria2 && request.config.rpcEnabled && !request.config.rpcDaemons.empty();
  std::optional<DownloadAlongside> download;
  if (!request.listOnly && !thunder && !aria2 && !daemons) {
    SetDownloadSettings(job);
    download.emplace(job);
    job.feed = &*download;
  }
  result.message = CrawlPages(job);
  job.feed = nullptr;
  // The pictures listed so far, the run stopped or not.
  if (!request.listOnly) {
    WriteSourceNames(job);
  }

  const size_t count = list.picUrls.size();
  const bool listed = count > 0 && !job.Stopped();
  // The result's pictures are laid out now, while the last pictures download, so that the end
  // of the job only fills them in: the fresh memory of a list of 100,000 took a few tens of
  // milliseconds to touch after the last picture.
  result.pictures.resize(count);
  if (listed && !request.listOnly && !download) {
    RemoveStaleTempFiles(list);  // what a killed run left where this one writes
    if (thunder) {
      WriteList(job, u".lst", &WriteThunderList);
    }
    if (aria2) {
      WriteList(job, u".aria2.txt", &WriteAria2List);
    }
    if (daemons) {
      std::u16string failure = HandPicturesToDaemons(job);
      if (result.message.empty()) {
        result.message = std::move(failure);
      }
    }
  }
  if (download) {
    download->Finish();
    download.reset();
  }

  result.endTime = NowSeconds();
  const size_t pagesRead = static_cast<size_t>(std::count_if(
      job.pages.begin(), job.pages.end(), [](const PageResult& page) { return page.read; }));
  std::u16string suffix = NothingFoundSuffix(job, pagesRead, count);
  if (!job.failedFiles.empty()) {
    suffix += kEndFileNotWritten;
  }
  result.endText = EndText(result.endTime, count, list.CountResults(PictureState::kFailed),
                           result.endTime - result.startTime, suffix);
  observer.OnStatus(result.endText);

  if (job.Stopped()) {
    result.end = JobEnd::kStopped;
  } else if (!result.message.empty()) {
    result.end = JobEnd::kError;
  } else if (count == 0) {
    result.end = pagesRead == 0 ? JobEnd::kNoPageRead : JobEnd::kNoAddressMatched;
  } else if (job.capReached) {
    result.end = JobEnd::kCapReached;
  }
  result.pages = std::move(job.pages);
  PicturesOf(list, result.pictures);
  result.failedFiles = std::move(job.failedFiles);
  result.albumName = job.albumName;
  result.saveFolder = list.saveRoot;
  result.albumFolder = list.saveDir;
  if (listed && !request.listOnly && (request.settings.options & OPT_OPEN_FOLDER) != 0) {
    result.folderToOpen = list.saveDir;
  }
  if (request.endsProcess) {
    result.leftovers = running;
  }
  observer.OnRunState(RunState::kIdle);
  return result;
}

}  // namespace tarnwick
