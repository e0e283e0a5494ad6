/*
 * Ties the window's type list and keyword controls to the stored rule sets. Adding, modifying and
 * deleting share one path: gather the input, check that the file can be written, run the
 * statement, then rebuild the list from the database and select an entry. The window holds the
 * state in between: an entry's value is its rule id, and entry 0 is the custom type, which has no
 * row.
 */
#include "store/rule_manager.h"

#include <vector>

#include "extract/control_ids.h"
#include "extract/rule_set.h"
#include "store/rule_store.h"
#include "text/text_toolkit.h"

namespace tarnwick {

void RuleManager::FillTypeList(int index) {
  std::vector<RuleSet> rules;
  LoadAllRuleSets(rules, db_);
  std::vector<ListItem> items;
  items.reserve(rules.size() + 1);
  items.push_back({kCustomTypeText, kCustomTypeValue});
  for (RuleSet& rule : rules) {
    items.push_back({std::move(rule.name), rule.id});
  }
  window_.SetListItems(ctl::kTypeList, items);
  window_.SetListSelection(ctl::kTypeList, index);
  // The selection has to be set by now, because ShowSelectedRuleSet reads it back from the window.
  if (index != 0) {
    ShowSelectedRuleSet();
  } else {
    ResetKeywordControls(window_);
  }
}

void RuleManager::ShowSelectedRuleSet() {
  const int32_t value = SelectedValue();
  if (value == kCustomTypeValue) {
    return;
  }
  RuleSet rule;
  if (LoadRuleSet(rule, db_, static_cast<uint32_t>(value))) {
    ShowRuleSet(window_, rule);
  }
}

bool RuleManager::OnAdd(const std::u16string& typeName) {
  RuleSet record;
  ReadRuleSet(window_, record, true);
  record.name = typeName;
  if (!CheckWritable() || !AddRuleSet(record, db_, window_)) {
    return false;
  }
  // The list does not hold the new row yet, so its size is the new entry's index: the custom type
  // and three rule sets give 4, the place after the last one.
  FillTypeList(static_cast<int>(window_.ListItems(ctl::kTypeList).size()));
  window_.ShowOwnMessage(kMsgRuleAdded);
  return true;
}

bool RuleManager::OnModify() {
  const int32_t value = SelectedValue();
  if (value == kCustomTypeValue) {
    window_.ShowOwnMessage(kMsgCannotModify);
    return false;
  }
  RuleSet record;
  ReadRuleSet(window_, record, true);
  record.id = value;
  if (!CheckWritable() || !UpdateRuleSet(record, db_, window_)) {
    return false;
  }
  FillTypeList(window_.ListSelection(ctl::kTypeList));
  window_.ShowOwnMessage(kMsgRuleModified);
  return true;
}

bool RuleManager::OnDelete() {
  if (!window_.AskYesNo(kDeleteCaption, kDeleteQuestion)) {
    return false;
  }
  const int32_t value = SelectedValue();
  if (value == kCustomTypeValue) {
    window_.ShowOwnMessage(kMsgCannotDelete);
    return false;
  }
  if (!CheckWritable() || !DeleteRuleSet(static_cast<uint32_t>(value), db_, window_)) {
    return false;
  }
  // The window still has the old selection here, so this picks the entry before the deleted one: 3
  // becomes 2, and 1 becomes 0, the custom type, which resets the controls.
  FillTypeList(window_.ListSelection(ctl::kTypeList) - 1);
  window_.ShowOwnMessage(kMsgRuleDeleted);
  return true;
}

void RuleManager::OnReset() {
  ResetKeywordControls(window_);
}

int32_t RuleManager::SelectedValue() {
  const int selection = window_.ListSelection(ctl::kTypeList);
  const std::vector<ListItem> items = window_.ListItems(ctl::kTypeList);
  // No selection counts as the custom type, so modifying and deleting refuse it.
  if (selection < 0 || static_cast<size_t>(selection) >= items.size()) {
    return kCustomTypeValue;
  }
  return items[static_cast<size_t>(selection)].value;
}

bool RuleManager::CheckWritable() {
  if (db_.IsReadOnly()) {
    window_.ShowMessage(kMsgDatabaseReadOnly + db_.FilePath());
    return false;
  }
  return true;
}

bool TakeTypeName(std::u16string_view typed, std::u16string& typeName) {
  std::u16string name(typed);
  TrimWhiteSpace(name);
  typeName = name;
  return !name.empty();
}

}  // namespace tarnwick
