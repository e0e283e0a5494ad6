/*
 * Keeps the type list and the keyword edits in step with the rule database. Each change follows
 * the same path: the controls are read into a RuleSet, the database stores it, the list is rebuilt
 * from the database and the outcome is shown. List entry 0 is the custom entry, so a stored rule
 * set at position n of the database's list stands at entry n + 1. Which rule set is meant is taken
 * from the selected entry's item value, not from its position.
 */
#include "window/rule_manager.h"

#include <algorithm>
#include <vector>

#include "text/text_toolkit.h"
#include "window/control_ids.h"
#include "window/rule_controls.h"

namespace tarnwick {

void RuleManager::FillTypeList(int index) {
  ShowTypeList(db_.List(), index);
}

void RuleManager::ShowTypeList(const std::vector<RuleSet>& rules, int index) {
  std::vector<ListItem> items;
  items.reserve(rules.size() + 1);
  items.push_back({kCustomTypeText, kCustomTypeValue});
  for (const RuleSet& rule : rules) {
    items.push_back({rule.name, rule.id});
  }
  // Items first, then the selection, then the edits: ShowSelectedRuleSet reads both back from the
  // control.
  window_.SetListItems(ctl::kTypeList, items);
  window_.SetListSelection(ctl::kTypeList, index);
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
  // Read afresh from the database by id, since the list holds only names and ids.
  if (const std::optional<RuleSet> rule = db_.Find(value)) {
    ShowRuleSet(window_, *rule);
  }
}

std::optional<int32_t> RuleManager::OnAdd(const std::u16string& typeName) {
  RuleSet record;
  ReadRuleSet(window_, record);
  record.name = typeName;
  const AddedRuleSet stored = AddRuleSet(db_, record);
  if (!stored.id) {
    window_.ShowMessage(stored.error);
    return std::nullopt;
  }
  const std::optional<int32_t> id = stored.id;
  // The new entry, wherever rule sets that other processes added meanwhile put it.
  const std::vector<RuleSet> rules = db_.List();
  // Searching by id is needed because the new entry need not be the last one.
  const auto added = std::find_if(rules.begin(), rules.end(),
                                  [&id](const RuleSet& rule) { return rule.id == *id; });
  // Found at position 2, it is selected as entry 3. If it is already gone again, rules.size()
  // selects the last entry, or the custom one when no rule set is left.
  ShowTypeList(rules, added == rules.end() ? static_cast<int>(rules.size())
                                           : static_cast<int>(added - rules.begin()) + 1);
  window_.ShowOwnMessage(kMsgRuleAdded);
  return id;
}

bool RuleManager::OnModify() {
  const int32_t value = SelectedValue();
  if (value == kCustomTypeValue) {
    window_.ShowOwnMessage(kMsgCannotModify);
    return false;
  }
  RuleSet record;
  ReadRuleSet(window_, record);
  // ReadRuleSet leaves the id alone, so without this line Update would not know which rule set to
  // change.
  record.id = value;
  if (!CheckWritable()) {
    return false;
  }
  if (!db_.Update(record)) {
    window_.ShowMessage(db_.LastError());
    return false;
  }
  // Selecting the same entry again also reloads the edits from the database, so they show what was
  // stored.
  FillTypeList(window_.ListSelection(ctl::kTypeList));
  window_.ShowOwnMessage(kMsgRuleModified);
  return true;
}

bool RuleManager::OnDelete() {
  // The question comes before the look at the selection, so the custom entry is refused only after
  // the user has agreed.
  if (!window_.AskYesNo(kDeleteCaption, kDeleteQuestion)) {
    return false;
  }
  const int32_t value = SelectedValue();
  if (value == kCustomTypeValue) {
    window_.ShowOwnMessage(kMsgCannotDelete);
    return false;
  }
  if (!CheckWritable()) {
    return false;
  }
  if (!db_.Remove(value)) {
    window_.ShowMessage(db_.LastError());
    return false;
  }
  // The custom entry was refused above, so the selection is normally at least 1 and this index at
  // least 0. Deleting the first stored rule set selects the custom entry, which resets the keyword
  // edits.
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
  // No selection, or one outside the list, counts as the custom entry, so callers need just one
  // test for "no stored rule set".
  if (selection < 0 || static_cast<size_t>(selection) >= items.size()) {
    return kCustomTypeValue;
  }
  return items[static_cast<size_t>(selection)].value;
}

bool RuleManager::CheckWritable() {
  const std::u16string readOnly = ReadOnlyText(db_);
  if (!readOnly.empty()) {
    window_.ShowMessage(readOnly);
    return false;
  }
  return true;
}

}  // namespace tarnwick
