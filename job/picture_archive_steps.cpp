/*
 * Checks pictures against an archive of earlier saves, removes duplicate files after a run and
 * records what remains. The digest list ties the later steps together: SavedPictureDigests fills
 * it with one entry for each address, KeepOneOfSamePictures clears the entries of files it
 * deletes, and RecordSavedPictures skips empty ones. Recording therefore comes last, or deleted
 * files would be entered.
 */
#include "job/picture_archive_steps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "download/download_manager.h"
#include "text/file_io.h"
#include "text/sha256.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// True when path is a regular file of size bytes.
bool HasSize(const std::u16string& path, uint64_t size) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a picture does not count as the file.
  return lstat(ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<uint64_t>(info.st_size) == size;
}

std::u16string BaseName(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::u16string ArchiveFileFor(const std::string& configuredPath,
                              const std::u16string& workingFolder) {
  if (configuredPath.empty()) {
    return JoinPath(workingFolder, kArchiveFileName);
  }
  const std::u16string path = FromUtf8(configuredPath);
  return path.starts_with(u'/') ? path : JoinPath(workingFolder, path);
}

std::u16string SameAsText(const std::u16string& name) {
  return u"与 " + name + u" 相同";
}

bool MarkArchivedPicture(DownloadJob& job, size_t index, PictureArchive& archive) {
  for (const ArchivedPicture& row : archive.Find(job.picUrls[index])) {
    // An address alone is not enough: the file must still be there with its recorded size, else
    // the next row is tried.
    if (HasSize(row.path, row.size)) {
      job.MarkDone(index);
      return true;
    }
  }
  return false;
}

std::vector<std::string> SavedPictureDigests(const DownloadJob& job) {
  std::vector<std::string> digests(job.picUrls.size());
  // results may be shorter than picUrls; the addresses beyond it keep empty digests.
  for (size_t i = 0; i < job.results.size() && i < digests.size(); ++i) {
    if (job.results[i].state == PictureState::kSaved) {
      FileSha256(ToUtf8(PictureSavePath(job.saveDir, job.fileNames[i])), digests[i]);
    }
  }
  return digests;
}

size_t KeepOneOfSamePictures(DownloadJob& job, std::vector<std::string>& digests,
                             PictureArchive* archive) {
  std::map<std::string, size_t> first;  // digest -> the picture of this run that keeps it
  size_t removed = 0;
  for (size_t i = 0; i < digests.size() && i < job.results.size(); ++i) {
    if (digests[i].empty()) {
      continue;
    }
    const std::u16string path = PictureSavePath(job.saveDir, job.fileNames[i]);
    std::u16string kept;
    // This run's pictures are looked at before the archive. For digests A, B, A, index 2 finds
    // index 0, and the file of index 2 is deleted.
    if (const auto it = first.find(digests[i]); it != first.end()) {
      kept = BaseName(job.fileNames[it->second]);
    } else if (archive != nullptr) {
      for (const ArchivedPicture& row : archive->FindSame(digests[i], job.saveDir)) {
        // An earlier run may have recorded this very path; without the first test the file would
        // be taken for its own duplicate and deleted.
        if (row.path != path && HasSize(row.path, row.size)) {
          kept = BaseName(row.path);
          break;
        }
      }
    }
    if (kept.empty()) {
      // Only pictures that stay are entered; one that matched the archive is not, so a later copy
      // asks the archive again.
      first.emplace(digests[i], i);
      continue;
    }
    if (unlink(ToUtf8(path).c_str()) != 0) {
      // State and digest are left alone, so RecordSavedPictures still enters the file.
      continue;  // it stays, as a picture of its own
    }
    PictureResult& result = job.results[i];
    result.state = PictureState::kSkipped;
    result.reason = SameAsText(kept);
    result.bytes = 0;
    digests[i].clear();
    ++removed;
  }
  return removed;
}

bool RecordSavedPictures(const DownloadJob& job, const std::vector<std::string>& digests,
                         const std::vector<std::u16string>& pageOf, PictureArchive& archive) {
  std::vector<ArchivedPicture> rows;
  const int64_t now = NowSeconds();
  for (size_t i = 0; i < digests.size() && i < job.results.size(); ++i) {
    if (digests[i].empty() || job.results[i].state != PictureState::kSaved) {
      continue;
    }
    ArchivedPicture row;
    row.address = job.picUrls[i];
    row.path = PictureSavePath(job.saveDir, job.fileNames[i]);
    struct stat info {};
    // The size is read from the disk because HasSize later compares the file with this value; a
    // file that has gone gets no row.
    if (lstat(ToUtf8(row.path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    row.size = static_cast<uint64_t>(info.st_size);
    row.sha256 = digests[i];
    row.savedAt = now;
    // pageOf may be shorter than the list; the row then has no page set.
    if (i < pageOf.size()) {
      row.page = pageOf[i];
    }
    rows.push_back(std::move(row));
  }
  // Having nothing to record counts as success, and the archive is not called.
  return rows.empty() || archive.Record(rows);
}

}  // namespace tarnwick
