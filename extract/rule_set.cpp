/*
 * Recognises and builds the rule set whose start and end keywords both hold the marker; one match
 * is not enough.
 */
#include "extract/rule_set.h"

namespace tarnwick {

bool IsAutomaticRuleSet(const RuleSet& record) {
  return record.kstart == kAutomaticKeyword && record.kend == kAutomaticKeyword;
}

RuleSet AutomaticRuleSet() {
  RuleSet record;
  record.name = kAutomaticRuleSetName;
  record.kstart = kAutomaticKeyword;
  record.kend = kAutomaticKeyword;
  return record;
}

}  // namespace tarnwick
