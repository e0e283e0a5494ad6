#include "download/download_job.h"

namespace tarnwick {

DownloadJob& TheDownloadJob() {
  static DownloadJob job;
  return job;
}

std::atomic<uint32_t> finishedCount{0};
std::atomic<uint8_t> stopFlag{0};
std::atomic<uint8_t> runningFlag{0};

}  // namespace tarnwick
