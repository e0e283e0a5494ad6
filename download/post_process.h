#pragma once

#include <string>

namespace tarnwick {

// Gives every saved picture of TheDownloadJob() the extension of its real type and updates its
// entry in fileNames. Runs on the job thread after the manager has ended.
void FixPicFormat();

// Renames the file at path (never over an existing file) to the extension its first bytes call
// for; path then holds the new path whenever a type was recognised. True when the rename worked.
bool FixFileExt(std::u16string& path);

// Stamps the saved pictures so that newest-first order is list order: picture i gets now - 60*i.
void FixPicOrder();

}  // namespace tarnwick
