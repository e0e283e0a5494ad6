#pragma once

#include <string>

namespace tarnwick {

// Normalises path in place (trimmed, "~/" expanded, a relative path made absolute against
// startFolder, trailing "/") and creates every missing folder level. False, with the failing
// folder in failedFolder, when a level cannot be created.
bool PrepareSaveDir(std::u16string& path, const std::u16string& startFolder,
                    std::u16string& failedFolder);

}  // namespace tarnwick
