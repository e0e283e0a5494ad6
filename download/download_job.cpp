#include "download/download_job.h"

#include <algorithm>
#include <cerrno>

namespace tarnwick {

PictureLimits PictureLimits::Narrowed(uint32_t smallestKiB, uint32_t largestKiB) const {
  PictureLimits narrowed = *this;
  narrowed.minKiB = std::max(minKiB, smallestKiB);
  if (largestKiB != 0 && (maxKiB == 0 || largestKiB < maxKiB)) {
    narrowed.maxKiB = largestKiB;
  }
  return narrowed;
}

size_t DownloadJob::CountResults(PictureState state) const {
  return static_cast<size_t>(
      std::count_if(results.begin(), results.end(),
                    [state](const PictureResult& r) { return r.state == state; }));
}

int DownloadJob::FileErrorCause(int error) const {
  return folderError != 0 && (error == ENOENT || error == ENOTDIR) ? folderError : error;
}

}  // namespace tarnwick
