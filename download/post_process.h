#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

struct DownloadJob;

// Gives every saved picture of job the extension of its real type and updates its
// entry in fileNames; no new name lies outside the job's save folder. Runs on the job thread
// after the manager has ended.
void FixPicFormat(DownloadJob& job);

// Renames the file at path (never over an existing file) to the extension its first bytes call
// for; path then holds the new path whenever a type was recognised. True when the rename worked.
bool FixFileExt(std::u16string& path);
// The same, refusing (false, path unchanged) a new path that does not lie inside insideFolder
// (see download/save_containment.h).
bool FixFileExt(std::u16string& path, std::u16string_view insideFolder);

// The extension (".jpg", ".png", ".gif", ".bmp", ".tga", ".ico", ".cur", ".tiff", ".webp") that
// the first bytes of a file call for; empty when they match no known type. Bytes the file does
// not have count as 0.
std::u16string_view PictureExtension(std::string_view head);

// Stamps the saved pictures of job so that newest-first order is list order: picture i gets
// now - 60*i. Job thread, after the manager has ended.
void FixPicOrder(const DownloadJob& job);

}  // namespace tarnwick
