#pragma once

#include <string>
#include <string_view>

// The one test that every file and folder a job creates passes just before it is created: the
// album folder, each picture file (and each other name a picture tries), the source-name file,
// the download lists and the renames of the format fix. It looks at the final path, after every
// prefix, suffix, placeholder and numbering has been applied.
namespace tarnwick {

struct DownloadJob;

// True when path lies inside folder: folder (which ends in "/") followed by one or more names
// separated by single "/", with at most one "/" at the end, none of the names empty, ".", "..",
// holding a 0 unit or longer than kMaxFileNameBytes (255) in UTF-8. The test is on the text
// alone: links the user keeps in the folder are the user's. False for an empty folder.
bool IsInsideFolder(std::u16string_view folder, std::u16string_view path);

// IsInsideFolder with the job's save folder (DownloadJob::saveRoot).
bool IsInsideSaveFolder(const DownloadJob& job, std::u16string_view path);

// The reason given for a file or folder refused by the test.
inline constexpr char16_t kReasonOutsideSaveFolder[] = u"路径不在保存文件夹内，已拒绝";

}  // namespace tarnwick
