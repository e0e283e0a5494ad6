#pragma once

#include <string>

namespace tarnwick {

// Normalises path in place: trimmed, "~/" expanded, a relative path made absolute against
// startFolder, trailing "/". Creates nothing.
void NormaliseSaveDir(std::u16string& path, const std::u16string& startFolder);

// NormaliseSaveDir, then creates every missing folder level. False, with the failing folder in
// failedFolder (and the system's error number in *error, when given), when a level cannot be
// created.
bool PrepareSaveDir(std::u16string& path, const std::u16string& startFolder,
                    std::u16string& failedFolder, int* error = nullptr);

}  // namespace tarnwick
