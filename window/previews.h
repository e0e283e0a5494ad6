#pragma once

#include "window/window_ops.h"

// The two previews of the main window, rebuilt from the controls as the user types.
namespace tarnwick {

// Rebuilds the range preview (control 1009) from controls 1000 to 1003, read as a run reads
// them (ReadPageRange; the text is RangePreviewText's).
void RefreshRangePreview(WindowOps& window);

// Rebuilds the filter preview (control 1010) from controls 1005 to 1008 (the text is
// FilterPreviewText's; for the automatic rule set, without keywords around the address).
void RefreshFilterPreview(WindowOps& window);

}  // namespace tarnwick
