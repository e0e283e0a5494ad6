#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The picUrls of TheDownloadJob() as GBK lines ended by CR LF, replacing the file at path.
bool WriteThunderList(const std::u16string& path);

// The pictures of TheDownloadJob() in aria2's input-file format: each address, then " dir=" the
// save folder, " out=" its file name and " header=" lines for its extra header texts.
bool WriteAria2List(const std::u16string& path);

// The save-path text for a dropped file or folder.
std::u16string SaveDirForDroppedPath(std::u16string_view path);

}  // namespace tarnwick
