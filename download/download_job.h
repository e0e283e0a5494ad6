#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

class WindowOps;

// The one process-wide picture list of a run, shared by the job, the download manager, its
// workers and the post-processing steps. The job thread writes the lists only while no manager
// runs; workers only read them.
struct DownloadJob {
  std::vector<std::u16string> picUrls;     // address of each picture; index = picture number - 1
  std::vector<std::u16string> fileNames;   // name relative to saveDir, same index
  std::vector<std::u16string> picHeaders;  // extra request headers, same index (may be empty)
  std::u16string saveDir;                  // always ends in "/"
  WindowOps* notifyWnd = nullptr;          // receives progress texts; null until the window exists
  int statusCtrlId = 1014;

  // A new picture list in saveDir: the three lists emptied. Job thread, no manager running.
  void StartList(std::u16string folder) {
    picUrls.clear();
    fileNames.clear();
    picHeaders.clear();
    saveDir = std::move(folder);
  }
};

// The process-wide instance: created empty at start-up, never replaced.
DownloadJob& TheDownloadJob();

// Pictures of the current run whose worker has finished (saved or not). Reset by the manager.
extern std::atomic<uint32_t> finishedCount;
// A stop was requested: set by the Download button, cleared by the job right before the manager.
extern std::atomic<uint8_t> stopFlag;
// The manager is running workers.
extern std::atomic<uint8_t> runningFlag;

// The main window's run state.
enum class RunState : uint8_t { Idle = 0, Running = 1, StopRequested = 3 };

}  // namespace tarnwick
