#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/download_job.h"
#include "net/fetch_outcome.h"

namespace tarnwick {

// Why a job ended.
enum class JobEnd : uint8_t {
  kFinished,          // every page of the range was taken and the pictures listed were handled
  kCapReached,        // the list reached the job's picture cap, the pages after it were not read,
                      // and the pictures listed were handled
  kStopped,           // a stop request ended it (whatever it had listed or saved is kept)
  kNoPageRead,        // no picture was listed: no page of the range could be read
  kNoAddressMatched,  // no picture was listed: pages were read, no address in them fit the rules
  kError,             // it could not run: message says why (no save folder, no keywords, ...)
};

// One page of the range that the job took.
struct PageResult {
  std::u16string address;
  bool read = false;      // fetched (with or without pictures); false: outcome and reason say why
  FetchOutcome outcome;   // of its fetch
  std::u16string reason;  // for the user: why it could not be read (FailureReason of outcome)
  size_t pictures = 0;    // the pictures it added to the list
};

// A page that could not be fetched.
struct PageFailure {
  std::u16string address;
  FetchOutcome outcome;
  std::u16string reason;  // for the user (FailureReason of outcome)
};

// A file or folder of the job's own (the album folder, a download list, the source-name file)
// that could not be made or written.
struct FileFailure {
  std::u16string path;
  std::u16string reason;  // for the user: the system's text, or the containment refusal
};

// One picture of the list, as the job left it.
struct JobPicture {
  std::u16string address;
  // Its file as the list names it (relative to JobResult::albumFolder, or an absolute path;
  // JobResult::PathOf gives the path): the final name, after a taken name was passed over and
  // the extension fixed.
  std::u16string fileName;
  PictureState state = PictureState::kNotTried;  // NotTried: listed only, or written to a list
  FetchOutcome outcome;                          // of its fetch, when it was fetched
  std::u16string reason;                         // why it was not saved; empty when it was
  uint64_t bytes = 0;                            // the size of the saved file
  // Handed to an aria2 daemon: the daemon's address and the download's GID there (a run with
  // --rpc-detach leaves such pictures NotTried, to the daemon); empty otherwise.
  std::u16string daemon;
  std::u16string gid;
};

// What a job did, returned when it has ended: the job's whole account, so that a front end
// needs nothing else to report on it or to choose an exit status.
struct JobResult {
  JobEnd end = JobEnd::kFinished;
  // For kError, the message that said why (also given to the observer); empty otherwise.
  std::u16string message;

  // Every page the job took, in page order (a page a stop ended is left out).
  std::vector<PageResult> pages;
  // Every picture of the list, in list order.
  std::vector<JobPicture> pictures;
  // The job's own files and folders that could not be written (each path once), in order.
  std::vector<FileFailure> failedFiles;

  std::u16string albumName;    // the cleaned title of the first page, or its sanitised address
  std::u16string saveFolder;   // the save folder, resolved and made, ending in "/"
  std::u16string albumFolder;  // where the pictures went (the save folder, or the album folder)
  // The folder the user asked to have opened once the pictures were downloaded
  // (OPT_OPEN_FOLDER); empty when nothing is to be opened.
  std::u16string folderToOpen;

  int64_t startTime = 0;   // seconds since 1970-01-01 UTC, when the job began on its pages
  int64_t endTime = 0;     // when it ended
  std::u16string endText;  // the status line's last text; empty for kError
  // The job's own lists, when the request asked to keep them (JobRequest::endsProcess): freed
  // with the result.
  std::shared_ptr<const void> leftovers;

  // The pictures in the given state.
  size_t Count(PictureState state) const;
  // The path of a picture's file: its fileName in albumFolder, or the absolute name itself.
  std::u16string PathOf(const JobPicture& picture) const;
  // The pages that could not be read, in page order, and the count of the others.
  std::vector<PageFailure> FailedPages() const;
  size_t PagesRead() const;
  // The addresses and the file names of the pictures, in list order.
  std::vector<std::u16string> Addresses() const;
  std::vector<std::u16string> FileNames() const;
};

}  // namespace tarnwick
