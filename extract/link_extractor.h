#pragma once

#include <string>
#include <vector>

#include "extract/rule_set.h"
#include "extract/window_ops.h"

namespace tarnwick {

// The picture addresses of one page, in page order, duplicates kept. While albumName is empty it
// is taken from the page's <title> (or, failing that, from the page address). text may be
// shortened. rule.kstart must not be empty.
std::vector<std::u16string> ExtractPage(std::u16string_view pageAddress, std::u16string& text,
                                        const RuleSet& rule, std::u16string& albumName);

// Rebuilds the filter preview (control 1010) from controls 1005 to 1008.
void RefreshFilterPreview(WindowOps& window);

}  // namespace tarnwick
