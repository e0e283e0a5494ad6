#pragma once

#include <string>
#include <vector>

#include "download/download_job.h"
#include "store/picture_archive.h"

namespace tarnwick {

// The steps of a run that uses the archive of done pictures (store/picture_archive.h) and keeps
// one copy of a picture saved twice. Job thread.

// Marks picture index in job.done (DownloadJob::MarkDone) when the archive holds its address
// with a file that still exists with its size, anywhere; the download skips it. True when it was
// marked.
bool MarkArchivedPicture(DownloadJob& job, size_t index, PictureArchive& archive);

// The SHA-256 of each picture saved in job (empty for the others), same index as picUrls.
std::vector<std::string> SavedPictureDigests(const DownloadJob& job);

// Keeps one copy of each picture: a saved picture whose SHA-256 (digests) equals that of one
// saved before it in this run, or of one in the archive (when given) whose file in the album
// folder still exists with its size, is removed again and reported skipped, "与 N.jpg 相同"
// (N.jpg: the name of the copy kept). Its digest is cleared. Answers how many were removed.
size_t KeepOneOfSamePictures(DownloadJob& job, std::vector<std::string>& digests,
                             PictureArchive* archive);

// The archive file of a run: the configuration's path (a relative one in workingFolder), else
// kArchiveFileName of workingFolder.
std::u16string ArchiveFileFor(const std::string& configuredPath,
                              const std::u16string& workingFolder);

// The text "与 <name> 相同".
std::u16string SameAsText(const std::u16string& name);

// Records every picture of job still saved (with its digest and the page it came from, pageOf
// at its index when there is one) in the archive, in one transaction, under its final name.
// False, with archive.LastError(), when it failed.
bool RecordSavedPictures(const DownloadJob& job, const std::vector<std::string>& digests,
                         const std::vector<std::u16string>& pageOf, PictureArchive& archive);

}  // namespace tarnwick
