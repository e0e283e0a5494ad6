#pragma once

#include <string>

namespace tarnwick {

class WindowOps;

// Normalises path in place (trimmed, "~/" expanded, a relative path made absolute against
// startFolder, trailing "/") and creates every missing folder level. False, after showing the
// failing folder through window, when a level cannot be created.
bool PrepareSaveDir(std::u16string& path, const std::u16string& startFolder, WindowOps& window);

}  // namespace tarnwick
