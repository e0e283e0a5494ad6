/*
 * Derives counts, paths and lists from the pages and pictures a job left behind. Nothing is
 * cached, so a call reflects the members as they are at that moment and returns a value of its
 * own.
 */
#include "job/job_result.h"

#include <algorithm>

#include "download/download_manager.h"

namespace tarnwick {

size_t JobResult::Count(PictureState state) const {
  return static_cast<size_t>(
      std::count_if(pictures.begin(), pictures.end(),
                    [state](const JobPicture& picture) { return picture.state == state; }));
}

std::u16string JobResult::PathOf(const JobPicture& picture) const {
  return PictureSavePath(albumFolder, picture.fileName);
}

std::vector<PageFailure> JobResult::FailedPages() const {
  std::vector<PageFailure> failed;
  for (const PageResult& page : pages) {
    // For 5 pages of which 2 were not read, this yields 2 entries and PagesRead answers 3.
    if (!page.read) {
      failed.push_back({page.address, page.outcome, page.reason});
    }
  }
  return failed;
}

size_t JobResult::PagesRead() const {
  return static_cast<size_t>(
      std::count_if(pages.begin(), pages.end(), [](const PageResult& page) { return page.read; }));
}

std::vector<std::u16string> JobResult::Addresses() const {
  std::vector<std::u16string> addresses;
  addresses.reserve(pictures.size());
  for (const JobPicture& picture : pictures) {
    // Entry i belongs to pictures[i], as in FileNames, so the two lists can be paired by index.
    addresses.push_back(picture.address);
  }
  return addresses;
}

std::vector<std::u16string> JobResult::FileNames() const {
  std::vector<std::u16string> names;
  names.reserve(pictures.size());
  for (const JobPicture& picture : pictures) {
    names.push_back(picture.fileName);
  }
  return names;
}

}  // namespace tarnwick
