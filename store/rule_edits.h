#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/rule_set.h"
#include "store/rule_database.h"

// The changes a user makes to the stored rule sets, with the texts they are told, for every
// front end: the window's rule-management links and tarnwick-cli --save-type.
namespace tarnwick {

inline constexpr char16_t kMsgRuleAdded[] = u"增加成功";
inline constexpr char16_t kMsgRuleModified[] = u"修改成功";
inline constexpr char16_t kMsgRuleDeleted[] = u"删除成功";
inline constexpr char16_t kMsgTypeNameEmpty[] = u"名称不能为空";
// Followed by the database file's path.
inline constexpr char16_t kMsgDatabaseReadOnly[] = u"规则数据库是只读的，不能保存修改：";

// The confirmation of a new rule set's name ("确定" or Enter in the name dialog, --save-type):
// typed without white space at both ends becomes typeName and the answer is true; an empty name
// answers false (the front end tells kMsgTypeNameEmpty).
bool TakeTypeName(std::u16string_view typed, std::u16string& typeName);

// Why no change can be stored in db: kMsgDatabaseReadOnly followed by its path when the open
// file cannot be changed (RuleDatabase::IsReadOnly); empty when it can.
std::u16string ReadOnlyText(const RuleDatabase& db);

// What adding a rule set came to: the new id, or the text that says why there is none (shown in
// the standard box).
struct AddedRuleSet {
  std::optional<int32_t> id;
  std::u16string error;
};

// Stores record's name and eight keyword texts as a new rule set: refused with ReadOnlyText when
// the file cannot be changed, the database's error text (RuleDatabase::LastError) when the add
// fails. Same thread rules as db.
AddedRuleSet AddRuleSet(RuleDatabase& db, const RuleSet& record);

}  // namespace tarnwick
