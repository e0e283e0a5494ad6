#pragma once

#include "extract/rule_set.h"
#include "window/window_ops.h"

// The rule set and page range in the main window's controls (window/control_ids.h).
namespace tarnwick {

// The page range as a run reads it from the window: from, to, the width reduced to its low 8
// bits, then the address as typed.
PageRange ReadPageRange(WindowOps& window);

// Fills record from the window (id and name untouched): the range and the eight keyword texts
// as typed.
void ReadRuleSet(WindowOps& window, RuleSet& record);

// The two default keywords, the six other keyword controls emptied; the range is left alone.
void ResetKeywordControls(WindowOps& window);

// Shows the eight keyword texts of record; the range controls keep what the user typed.
void ShowRuleSet(WindowOps& window, const RuleSet& record);

}  // namespace tarnwick
