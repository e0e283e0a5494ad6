#include "download/download_job.h"

#include <algorithm>
#include <cerrno>

namespace tarnwick {

size_t DownloadJob::CountResults(PictureState state) const {
  return static_cast<size_t>(
      std::count_if(results.begin(), results.end(),
                    [state](const PictureResult& r) { return r.state == state; }));
}

int DownloadJob::FileErrorCause(int error) const {
  return folderError != 0 && (error == ENOENT || error == ENOTDIR) ? folderError : error;
}

DownloadJob& TheDownloadJob() {
  static DownloadJob job;
  return job;
}

std::atomic<uint32_t> finishedCount{0};
std::atomic<uint8_t> stopFlag{0};
std::atomic<uint8_t> runningFlag{0};

}  // namespace tarnwick
