#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/fetch_outcome.h"
#include "net/http_fetcher.h"

namespace tarnwick {

// What became of one picture of a download.
enum class PictureState : uint8_t {
  kNotTried,  // the download did not get to it (no download ran, or it was stopped before)
  kSaved,     // saved, under the name fileNames holds now
  kSkipped,   // its file existed and existing files are skipped: nothing fetched or written
  kFailed,    // not saved; outcome and reason say why
  kStopped,   // not saved because the run was stopped
};

// The result of one picture, at the index of its entry in picUrls.
struct PictureResult {
  PictureState state = PictureState::kNotTried;
  FetchOutcome outcome;    // the fetch's outcome; for Failed, why it failed
  std::u16string reason;   // for the user: why the picture was not saved; empty when saved
  std::u16string newName;  // for Saved: the fileNames entry it was saved under when the planned
                           // name was taken by then; empty otherwise
  uint64_t bytes = 0;      // for Saved: the size of the saved file
  // For a picture handed to an aria2 daemon: the daemon's address (without credentials) and
  // the download's id there (GID); empty otherwise.
  std::u16string daemon;
  std::u16string gid;
  // For Failed: how long the server asked to wait before the next try (its Retry-After, in
  // milliseconds); -1 when it named no time.
  int64_t retryAfterMs = -1;
};

// The bounds each picture of a run is fetched within: a body outside its sizes or a transfer
// that takes longer fails. A run starts from the largest picture and longest transfer of
// "tarnwick.ini"; narrower bounds (the download dialog's smallest and largest size) go on top
// with Narrowed.
struct PictureLimits {
  uint32_t minKiB = 0;             // 0: no minimum
  uint32_t maxKiB = 1024 * 1024;   // 0: no maximum
  uint32_t timeLimitMs = 1800000;  // the whole transfer, at most; 0: no limit

  // These bounds narrowed by a smallest and a largest size in KiB (0: none): the larger of the
  // minimums and the smaller of the maximums.
  PictureLimits Narrowed(uint32_t smallestKiB, uint32_t largestKiB) const;
};

// The picture list of one job, owned by that job and handed down to the download manager, its
// workers and the post-processing steps; nothing of it is shared with another job. The job thread
// alone writes the lists: while a download runs on them (PictureDownload) only through Append and
// MarkDone, which take the lock the download's workers read them under; workers only read them;
// the manager writes fileNames only after its workers have ended.
struct DownloadJob {
  std::vector<std::u16string> picUrls;    // address of each picture; index = picture number - 1
  std::vector<std::u16string> fileNames;  // name relative to saveDir, same index
  // The extra request headers of the pictures, held once for each run of pictures that share
  // them (the pictures of one page share its "Referer: <page>"): each run's text is the headers
  // of its first picture and of every one after it up to the next run's first. Pictures before
  // the first run have none. Written by SetHeader, read by HeaderOf.
  struct HeaderRun {
    size_t first = 0;
    std::u16string text;
  };
  std::vector<HeaderRun> headerRuns;
  std::u16string saveDir;  // always ends in "/"
  // The save folder the run was given (saveDir before the album folder): nothing the job
  // creates lies outside it (download/save_containment.h).
  std::u16string saveRoot;
  // errno of the album folder's creation when it failed (0 when it was made, or none was
  // needed): the files of the job that then cannot be made in it fail for this cause
  // (FileErrorCause). Set by the picture list; read by the workers while the manager runs.
  int folderError = 0;
  // When StartList ran, on the coarse wall clock the kernel stamps file times with, so that
  // every file the run makes afterwards is modified at this time or later.
  timespec listStart{};

  // How the workers fetch; set by the job thread before it starts the manager.
  bool skipExisting = false;     // a picture whose file exists is skipped
  bool keepNonPictures = false;  // a body that is no picture (IsPictureBody) is saved all the same
  uint32_t stallTimeoutMs = 60000;     // a picture that sends too little this long fails
  uint32_t responseTimeoutMs = 20000;  // connecting and the response headers, at most
  PictureLimits pictureLimits;         // the size and time bounds of every picture
  // The download dialog's smallest and largest picture in KiB (0: none), already part of
  // pictureLimits: a picture outside them is not kept ("小于最小值", "大于最大值").
  uint32_t smallestKiB = 0;
  uint32_t largestKiB = 0;
  std::u16string userAgent = kUserAgent;  // sent with every picture
  // Pictures fetched at once (1 to kMaxDownloadSlots; the download dialog's thread count).
  uint32_t threadCount = 5;
  // How often a picture whose fetch failed for a passing cause (FetchOutcome::Transient) is
  // tried again, after retryBaseMs, twice that, four times that ... (at most retryMaxMs, each
  // with up to a quarter more at random), or after the time its server asked for (Retry-After,
  // at most retryAfterLimitMs). Meanwhile its worker fetches other pictures.
  uint32_t retries = 2;
  uint32_t retryBaseMs = 1000;
  uint32_t retryMaxMs = 30000;
  uint32_t retryAfterLimitMs = 120000;
  // Transfers to one host at once (0: threadCount), and the wait between two requests to one
  // host in milliseconds (randomWait: 0.5 to 1.5 times it).
  uint32_t perHost = 0;
  uint32_t waitMs = 0;
  bool randomWait = false;
  // The pictures of the run together are read at most this fast, in bytes a second (0: no
  // limit): each transfer gets its share of it.
  uint64_t limitRate = 0;

  // The save folder may hold kept parts of pictures (a run that was cut left them to be
  // resumed); false when the run's sweep of the folder found none, so that a picture's first
  // fetch does not look for one.
  bool keptParts = true;

  // Pictures already saved by an earlier run (the archive of done pictures): skipped without a
  // request, as kReasonArchived. Same index as picUrls, or empty.
  std::vector<uint8_t> done;

  // One entry per picture once a download has run (empty before and for runs that only listed
  // the pictures). The manager sizes it when it starts; each worker writes only the entry of its
  // own picture; read it only after the manager has returned.
  std::vector<PictureResult> results;

  // Adds a picture to the lists, with its extra request headers (under listLock when a download
  // runs on them). Job thread.
  void Append(std::u16string url, std::u16string name, std::u16string_view header) {
    const std::unique_lock<std::mutex> lock = LockLists();
    picUrls.push_back(std::move(url));
    fileNames.push_back(std::move(name));
    SetHeader(picUrls.size() - 1, header);
  }
  // Marks picture index in done (sized to the list), under listLock like Append. Job thread.
  void MarkDone(size_t index) {
    const std::unique_lock<std::mutex> lock = LockLists();
    done.resize(picUrls.size(), 0);
    done[index] = 1;
  }

  // The lock a download that runs while the list grows reads the lists under (set by it while
  // it lives); null otherwise.
  std::mutex* listLock = nullptr;
  // listLock held, when there is one.
  std::unique_lock<std::mutex> LockLists() const {
    return listLock != nullptr ? std::unique_lock(*listLock) : std::unique_lock<std::mutex>();
  }

  // A new picture list in the save folder folder (saveDir and saveRoot), begun now
  // (listStart): the three lists and the results emptied. Job thread, no manager running.
  void StartList(std::u16string folder) {
    clock_gettime(CLOCK_REALTIME_COARSE, &listStart);
    picUrls.clear();
    fileNames.clear();
    headerRuns.clear();
    results.clear();
    done.clear();
    folderError = 0;
    saveRoot = folder;
    saveDir = std::move(folder);
  }

  // Gives the picture at index the extra request headers text: pictures are given theirs in
  // list order (index at or after every index given before).
  void SetHeader(size_t index, std::u16string_view text);
  // Gives picture i the headers perPicture[i], each in turn.
  void SetHeaders(const std::vector<std::u16string>& perPicture);
  // The extra request headers of the picture at index; empty when it has none.
  const std::u16string& HeaderOf(size_t index) const;

  // The entries of results in the given state.
  size_t CountResults(PictureState state) const;

  // The cause to report for a file of saveDir that could not be made with error: the album
  // folder's own error when that folder could not be made and error only says that the folder
  // is missing (ENOENT, ENOTDIR); else error itself.
  int FileErrorCause(int error) const;
};

}  // namespace tarnwick
