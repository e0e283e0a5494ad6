#pragma once

#include "extract/rule_set.h"
#include "window/window_ops.h"

// The rule set and page range in the main window's controls (window/control_ids.h).
namespace tarnwick {

// The page range as a run reads it from the window: from, to, the width reduced to its low 8
// bits, then the address as typed.
PageRange ReadPageRange(WindowOps& window);

// Fills record from the window (id and name untouched): the range and the eight keyword texts
// as typed; two keyword boxes that both show kAutomaticKeywordShown (ShowRuleSet of the
// automatic rule set) read as its marker keywords.
void ReadRuleSet(WindowOps& window, RuleSet& record);

// The two default keywords (their boxes open for typing), the six other keyword controls
// emptied; the range is left alone.
void ResetKeywordControls(WindowOps& window);

// Shows the eight keyword texts of record; the range controls keep what the user typed. The
// automatic rule set's two keyword boxes show kAutomaticKeywordShown and are closed for typing
// (it has no keywords to change there); its six other boxes work as for any rule set.
void ShowRuleSet(WindowOps& window, const RuleSet& record);

}  // namespace tarnwick
