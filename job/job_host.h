#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "download/download_job.h"
#include "extract/window_ops.h"
#include "net/cancel_token.h"
#include "net/fetch_outcome.h"
#include "net/network.h"
#include "settings/app_config.h"
#include "settings/settings.h"

namespace tarnwick {

// A page of the job that could not be fetched.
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

// The main-window state a download job works with, without any GUI: the Qt window and the
// command-line front end each own one for the life of the program.
//
// Threads: runState is atomic and may be read and written from any thread. Settings and config
// are guarded by their own mutex (the GUI thread may change them while a job runs; the job
// reads a copy at the moment it needs a value). albumName, usedNames, lastNumbers, the folder
// names, runStart and runEnd are written only by the job thread while a job runs; other threads
// read them only while runState is Idle and the job thread has been joined (JobLauncher::Join). The
// same holds for failedPages, pagesRead, failedFiles and the source-name lines, which the job
// empties when it begins.
// pageStop and network are thread-safe.
struct JobHost {
  JobHost(WindowOps& windowOps, NetworkSession& session) : window(windowOps), network(session) {}
  JobHost(const JobHost&) = delete;
  JobHost& operator=(const JobHost&) = delete;

  // Thread-safe, not owned. Also set as TheDownloadJob().notifyWnd by the owner.
  WindowOps& window;

  // The session every page and picture of a job is fetched on, with its cookie store and proxy.
  // Not owned: the front end's main makes it and keeps it for the life of the program.
  NetworkSession& network;

  std::atomic<RunState> runState{RunState::Idle};

  // The cleaned title of the run's first page, or its sanitised address.
  std::u16string albumName;

  // The folder the program started in, ending in "/": relative save paths are resolved against
  // it; "soft.dat" and "tarnwick.ini" live there.
  std::u16string startFolder;

  int64_t runStart = 0;  // seconds since 1970-01-01 UTC, when the job began
  int64_t runEnd = 0;    // when it ended

  // File names of the job's picture list, for the uniqueness test (mirrors fileNames).
  std::unordered_set<std::u16string> usedNames;
  // For each wanted name (the stem NumberedName is given) of the list, the counter of the last
  // form given to a picture of the job (0: the name itself): every form below it is taken, so the
  // next picture with that name looks on from there. Kept and emptied with usedNames.
  std::unordered_map<std::u16string, uint64_t> lastNumbers;
  // The names in the job's save folder (saveDir) when its first picture was named, in UTF-8, so
  // that naming a picture does not ask the file system about each name it tries. Not listed
  // (lstat on each name then) when the folder cannot be read or holds more than
  // kMaxListedNames entries. Emptied with usedNames.
  static constexpr size_t kMaxListedNames = 100000;
  bool folderListed = false;
  bool folderReadable = false;
  std::unordered_set<std::string> folderNames;

  // The pages of the job that could not be fetched, in page order, and the count of pages that
  // were fetched (with or without pictures).
  std::vector<PageFailure> failedPages;
  size_t pagesRead = 0;

  // The job's own files and folders that could not be written (each path once), in order.
  std::vector<FileFailure> failedFiles;

  // The album's source-name file: its path (empty while the job has none) and its bytes (the
  // byte-order mark and the lines, UTF-16LE), gathered as the pictures are listed and written whole
  // when the listing ends (WriteSourceNames). Begun again at the job's first picture.
  std::u16string sourceNamePath;
  std::string sourceNameLines;

  // List the pictures and download nothing (the command line's --print). Set before a job.
  bool listOnly = false;

  // Ends the page fetches of the running job: cancelled by RequestStop, or by the page loop when
  // it ends with pages still in flight; taken back when the next job begins.
  CancelToken pageStop;

  AppSettings Settings() const {
    std::lock_guard lock(optionsMutex_);
    return settings_;
  }
  void SetSettings(const AppSettings& value) {
    std::lock_guard lock(optionsMutex_);
    settings_ = value;
  }
  AppConfig Config() const {
    std::lock_guard lock(optionsMutex_);
    return config_;
  }
  void SetConfig(const AppConfig& value) {
    std::lock_guard lock(optionsMutex_);
    config_ = value;
  }

 private:
  mutable std::mutex optionsMutex_;
  AppSettings settings_;
  AppConfig config_;
};

}  // namespace tarnwick
