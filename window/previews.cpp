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
  RuleSet shown;
  ReadRuleSet(window, shown);
  // The automatic rule set finds whole addresses: no keyword stands around them.
  const bool automatic = IsAutomaticRuleSet(shown);
  window.SetText(ctl::kFilterPreview,
                 FilterPreviewText(automatic ? u"" : shown.kstart, automatic ? u"" : shown.kend,
                                   shown.kinclude, shown.kexclude));
}

}  // namespace tarnwick
