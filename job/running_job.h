#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "download/download_job.h"
#include "job/job_observer.h"
#include "job/job_request.h"
#include "job/job_result.h"
#include "net/cancel_token.h"
#include "net/network.h"
#include "text/name_set.h"

namespace tarnwick {

// Where the page loop hands the pictures it lists as it lists them: a download that starts
// before the listing ends. Job thread.
class ListingFeed {
 public:
  virtual ~ListingFeed() = default;
  // The pictures listed since the last call may be downloaded now.
  virtual void PicturesListed() = 0;
  // The page loop waits (for a page): pass on what the download has to tell meanwhile.
  virtual void WhileWaiting() = 0;
};

// The state of one job while it runs: what RunJob hands down to the page loop, the picture list
// and the download, instead of anything process-wide. Made by RunJob for each job (the tests of
// the steps make their own); nothing in it is shared with another job.
//
// Threads: everything here is used by the job thread alone, but the two stop tokens, which the
// stop request cancels from any thread (and which the page fetches and the download workers
// read), and the picture list, which the download workers read while the manager runs.
struct RunningJob {
  RunningJob(const JobRequest& jobRequest, JobObserver& jobObserver)
      : request(jobRequest), observer(jobObserver), network(*jobRequest.network) {}
  RunningJob(const RunningJob&) = delete;
  RunningJob& operator=(const RunningJob&) = delete;

  // The request the job runs (its settings and configuration are the run's), and where it
  // reports. Both outlive the job.
  const JobRequest& request;
  JobObserver& observer;
  NetworkSession& network;

  // The picture list, handed to the download manager, the lists and the post-processing.
  DownloadJob list;

  // The cleaned title of the run's first page, or its sanitised address.
  std::u16string albumName;

  // File names of the job's picture list, for the uniqueness test (mirrors list.fileNames).
  NameSet usedNames;
  // For each wanted name (the stem NumberedName is given) of the list that had to be numbered,
  // the counter of the last form given to a picture of the job: every form below it is taken, so
  // the next picture with that name looks on from there. A name given as it is has no entry (a
  // list of distinct names holds none). Kept and emptied with usedNames.
  std::unordered_map<std::u16string, uint64_t> lastNumbers;
  // The names in the job's save folder (list.saveDir) when its first picture was named, in
  // UTF-8, so that naming a picture does not ask the file system about each name it tries. Not
  // listed (lstat on each name then) when the folder cannot be read or holds more than
  // kMaxListedNames entries. Emptied with usedNames.
  static constexpr size_t kMaxListedNames = 100000;
  bool folderListed = false;
  bool folderReadable = false;
  std::unordered_set<std::string> folderNames;

  // Every page the job took, in page order.
  std::vector<PageResult> pages;
  // The job's own files and folders that could not be written (each path once), in order.
  std::vector<FileFailure> failedFiles;

  // The album's source-name file: its path (empty while the job has none) and its bytes (the
  // byte-order mark and the lines, UTF-16LE), gathered as the pictures are listed and written
  // whole when the listing ends (WriteSourceNames). Begun again at the job's first picture.
  std::u16string sourceNamePath;
  std::string sourceNameLines;

  // Takes each picture the page loop lists once it is listed (and no stop was seen); none when
  // the pictures wait for the listing's end.
  ListingFeed* feed = nullptr;

  // The page loop's list reached the job's picture cap.
  bool capReached = false;
  // The observer has heard Running (and so hears StopRequested and Idle).
  bool runningReported = false;

  // Cancelled by the request's stop. pageStop ends the page fetches (the page loop also cancels
  // it when it ends with pages still in flight); pictureStop ends the download.
  CancelToken pageStop;
  CancelToken pictureStop;

  // Whether a stop was requested; the first time it is seen, the observer hears StopRequested.
  // Job thread.
  bool Stopped();

 private:
  bool stopReported_ = false;
};

}  // namespace tarnwick
