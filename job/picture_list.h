#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "download/picture_names.h"
#include "job/running_job.h"

namespace tarnwick {

// The name of a file named after the album with the given extension (".txt", ".lst", ...),
// shortened like every other name.
std::u16string AlbumFileName(std::u16string_view albumName, std::u16string_view extension);

// Names the picture and appends it to job.list: address to picUrls, the file name to
// fileNames, headerText as its extra headers (DownloadJob::SetHeader). At the job's first picture
// it appends the album folder to saveDir and creates it (one level; a folder that cannot be made
// goes to ReportFileFailure and to DownloadJob::folderError, and the pictures saved into it fail
// for that cause). Shows "已获取到%d张图片信息" and, with OPT_SOURCE_NAME_FILE, adds nameText as a
// line of the album's source-name file (job.sourceNameLines; WriteSourceNames writes them). Nothing
// is created outside the job's save folder.
//
// nameText is the picture's number as decimal text, or an absolute path ("/...") used as the
// name itself. Job thread only, while no download manager runs.
void AddPicture(RunningJob& job, std::u16string address, const std::u16string& nameText,
                const std::u16string& headerText);

// Writes the source-name file of the pictures listed so far, whole: "<album name>.txt" in the
// album folder, UTF-16LE with the byte-order mark FF FE, one line per picture ended by CR LF.
// It replaces what is at that path through a temporary file and a rename, so it never writes
// through a link or into a pipe, and a file written by another run at the same time is that
// run's whole or this run's whole, never a mix. A file that is refused or cannot be written
// goes to ReportFileFailure. Writes nothing when no line was gathered; the gathered lines are
// emptied either way. Job thread, once the listing has ended (a stopped listing too).
void WriteSourceNames(RunningJob& job);

// The reason for a file of the job that could not be written: "无法写入文件：" and the
// system's text for error.
std::u16string FileErrorReason(int error);

// The status text of such a file or folder: "无法写入：<path>（<reason>）".
std::u16string FileFailureText(std::u16string_view path, std::u16string_view reason);

// Records a file or folder of the job that could not be written in job.failedFiles and shows it
// on the status line, once per path. Job thread.
void ReportFileFailure(RunningJob& job, const std::u16string& path, std::u16string reason);

}  // namespace tarnwick
