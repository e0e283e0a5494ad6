/*
 * Moves the rule set and the page range between the main window's controls and the RuleSet and
 * PageRange records. ShowRuleSet and ReadRuleSet are counterparts: the automatic rule set is shown
 * through a display text in its two keyword boxes, and reading turns that text back into the
 * marker keyword. The range is only ever read here, never written to the controls.
 */
#include "window/rule_controls.h"

#include "window/control_ids.h"

namespace tarnwick {

PageRange ReadPageRange(WindowOps& window) {
  PageRange range;
  range.rangeFrom = window.GetNumber(ctl::kRangeFrom);
  range.rangeTo = window.GetNumber(ctl::kRangeTo);
  // Widths wrap instead of being limited: 256 reads as 0 and 300 as 44.
  range.wildcardWidth = static_cast<uint8_t>(window.GetNumber(ctl::kWildcardWidth) & 0xFF);
  range.pageUrl = window.GetText(ctl::kPageUrl);
  return range;
}

void ReadRuleSet(WindowOps& window, RuleSet& record) {
  record.range = ReadPageRange(window);
  record.kstart = window.GetText(ctl::kStart);
  record.kend = window.GetText(ctl::kEnd);
  // Both boxes must show the text; if only one does, both are kept exactly as typed.
  if (record.kstart == kAutomaticKeywordShown && record.kend == kAutomaticKeywordShown) {
    record.kstart = kAutomaticKeyword;
    record.kend = kAutomaticKeyword;
  }
  record.kinclude = window.GetText(ctl::kInclude);
  record.kexclude = window.GetText(ctl::kExclude);
  record.kold = window.GetText(ctl::kOld);
  record.knew = window.GetText(ctl::kNew);
  record.htmlstart = window.GetText(ctl::kHtmlStart);
  record.htmlend = window.GetText(ctl::kHtmlEnd);
}

void ResetKeywordControls(WindowOps& window) {
  window.SetText(ctl::kStart, kDefaultKstart);
  window.SetText(ctl::kEnd, kDefaultKend);
  // ShowRuleSet may have closed these two boxes for the automatic rule set, so they have to be
  // opened again here.
  window.EnableControl(ctl::kStart, true);
  window.EnableControl(ctl::kEnd, true);
  for (int id :
       {ctl::kInclude, ctl::kExclude, ctl::kOld, ctl::kNew, ctl::kHtmlStart, ctl::kHtmlEnd}) {
    window.SetText(id, u"");
  }
}

void ShowRuleSet(WindowOps& window, const RuleSet& record) {
  const bool automatic = IsAutomaticRuleSet(record);
  window.SetText(ctl::kStart, automatic ? kAutomaticKeywordShown : record.kstart);
  window.SetText(ctl::kEnd, automatic ? kAutomaticKeywordShown : record.kend);
  // Set on every call, not just for the automatic rule set, so that choosing an ordinary one
  // afterwards opens the boxes again.
  window.EnableControl(ctl::kStart, !automatic);
  window.EnableControl(ctl::kEnd, !automatic);
  window.SetText(ctl::kInclude, record.kinclude);
  window.SetText(ctl::kExclude, record.kexclude);
  window.SetText(ctl::kOld, record.kold);
  window.SetText(ctl::kNew, record.knew);
  window.SetText(ctl::kHtmlStart, record.htmlstart);
  window.SetText(ctl::kHtmlEnd, record.htmlend);
}

}  // namespace tarnwick
