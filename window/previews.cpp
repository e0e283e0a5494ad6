#include "window/previews.h"

#include "extract/link_extractor.h"
#include "extract/page_range.h"
#include "window/control_ids.h"
#include "window/rule_controls.h"

namespace tarnwick {

void RefreshRangePreview(WindowOps& window) {
  window.SetText(ctl::kRangePreview, RangePreviewText(ReadPageRange(window)));
}

void RefreshFilterPreview(WindowOps& window) {
  window.SetText(ctl::kFilterPreview,
                 FilterPreviewText(window.GetText(ctl::kStart), window.GetText(ctl::kEnd),
                                   window.GetText(ctl::kInclude), window.GetText(ctl::kExclude)));
}

}  // namespace tarnwick
