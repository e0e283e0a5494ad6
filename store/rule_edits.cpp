/*
 * Trims a typed type name and refuses an add to a read-only database, answering each failed add
 * with a text to show.
 */
#include "store/rule_edits.h"

#include "text/text_toolkit.h"

namespace tarnwick {

bool TakeTypeName(std::u16string_view typed, std::u16string& typeName) {
  std::u16string name(typed);
  TrimWhiteSpace(name);
  typeName = name;
  return !name.empty();
}

std::u16string ReadOnlyText(const RuleDatabase& db) {
  if (db.IsReadOnly()) {
    return kMsgDatabaseReadOnly + db.FilePath();
  }
  return {};
}

AddedRuleSet AddRuleSet(RuleDatabase& db, const RuleSet& record) {
  AddedRuleSet added;
  // Checked before Add, so a read-only file is answered with its path and no insert is tried.
  added.error = ReadOnlyText(db);
  if (!added.error.empty()) {
    return added;
  }
  added.id = db.Add(record);
  if (!added.id) {
    added.error = db.LastError();
  }
  return added;
}

}  // namespace tarnwick
