#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/rule_set.h"
#include "store/rule_database.h"
#include "store/rule_edits.h"
#include "window/window_ops.h"

namespace tarnwick {

// The custom entry at the top of the type list: a line feed, then "自定义". Its item value marks
// it as the entry that is no stored rule set.
inline constexpr char16_t kCustomTypeText[] = u"\n自定义";
inline constexpr int32_t kCustomTypeValue = -1;

inline constexpr char16_t kMsgCannotModify[] = u"该项不能修改";
inline constexpr char16_t kMsgCannotDelete[] = u"该项不能删除";
inline constexpr char16_t kDeleteCaption[] = u"提示";
inline constexpr char16_t kDeleteQuestion[] = u"不可恢复操作，确定要删除吗？";

// The rule-management controls of the main window: the type list 1018 and the links "增加设置"
// (1019), "修改设置" (1023), "删除设置" (1021) and "重置" (1024), over the rule database. Outcomes
// are shown in the program's own box, the delete question and the database's errors
// (RuleDatabase::LastError) in the standard box. GUI thread only (the thread that owns db);
// window may be any WindowOps.
class RuleManager {
 public:
  RuleManager(RuleDatabase& db, WindowOps& window) : db_(db), window_(window) {}

  // Rebuilds the type list (the custom entry, then every stored rule set in ascending id)
  // and selects entry index (none when it lies outside). Index 0 resets the keyword edits, any
  // other shows the selected rule set.
  void FillTypeList(int index);

  // The user chose another entry: a stored rule set is copied into the keyword edits; the custom
  // entry (or no entry) leaves them as they are, as does a rule set the database no longer has.
  void ShowSelectedRuleSet();

  // "增加设置", after the name dialog closed with OK: stores the keyword edits as typed as a new
  // rule set named typeName, selects it and says so. Answers its id; nothing when nothing was
  // stored.
  std::optional<int32_t> OnAdd(const std::u16string& typeName);
  // "修改设置": stores the keyword edits into the selected rule set (never its name).
  bool OnModify();
  // "删除设置": asks first, then deletes the selected rule set and selects the entry above it.
  bool OnDelete();
  // "重置": the default keywords; the selection stays.
  void OnReset();

 private:
  // The type list of rules with entry index selected, as FillTypeList says.
  void ShowTypeList(const std::vector<RuleSet>& rules, int index);
  int32_t SelectedValue();
  // Shows why no change can be stored and answers false, or answers true.
  bool CheckWritable();

  RuleDatabase& db_;
  WindowOps& window_;
};

}  // namespace tarnwick
