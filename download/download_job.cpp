/*
 * Stores a job's headers as runs, finds them by binary search, and works out size bounds, result
 * counts and file error causes.
 */
#include "download/download_job.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace tarnwick {

PictureLimits PictureLimits::Narrowed(uint32_t smallestKiB, uint32_t largestKiB) const {
  PictureLimits narrowed = *this;
  narrowed.minKiB = std::max(minKiB, smallestKiB);
  // 0 means no maximum, so a plain std::min would let it win over a real bound.
  if (largestKiB != 0 && (maxKiB == 0 || largestKiB < maxKiB)) {
    narrowed.maxKiB = largestKiB;
  }
  return narrowed;
}

void DownloadJob::SetHeader(size_t index, std::u16string_view text) {
  // Before the first run an empty text needs no entry; later it opens a run, which ends the
  // previous one's headers.
  if (headerRuns.empty() ? text.empty() : headerRuns.back().text == text) {
    return;  // the run goes on
  }
  headerRuns.push_back(HeaderRun{index, std::u16string(text)});
}

void DownloadJob::SetHeaders(const std::vector<std::u16string>& perPicture) {
  headerRuns.clear();
  for (size_t i = 0; i < perPicture.size(); ++i) {
    SetHeader(i, perPicture[i]);
  }
}

const std::u16string& DownloadJob::HeaderOf(size_t index) const {
  static const std::u16string kNone;
  // Finds the first run that starts after index; the one before it applies. With runs at 0 and 4,
  // index 3 gets the run at 0.
  const auto after =
      std::upper_bound(headerRuns.begin(), headerRuns.end(), index,
                       [](size_t wanted, const HeaderRun& run) { return wanted < run.first; });
  return after == headerRuns.begin() ? kNone : std::prev(after)->text;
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
