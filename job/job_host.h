#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "download/download_job.h"
#include "extract/window_ops.h"
#include "settings/app_config.h"
#include "settings/settings.h"

namespace tarnwick {

// The main-window state a download job works with, without any GUI: the Qt window and the
// command-line front end each own one for the life of the program.
//
// Threads: runState is atomic and may be read and written from any thread. Settings and config
// are guarded by their own mutex (the GUI thread may change them while a job runs; the job
// reads a copy at the moment it needs a value). albumName, usedNames, runStart and runEnd are
// written only by the job thread while a job runs; other threads read them only while runState
// is Idle and the job thread has been joined (JobLauncher::Join).
struct JobHost {
  explicit JobHost(WindowOps& windowOps) : window(windowOps) {}
  JobHost(const JobHost&) = delete;
  JobHost& operator=(const JobHost&) = delete;

  // Thread-safe, not owned. Also set as TheDownloadJob().notifyWnd by the owner.
  WindowOps& window;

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
