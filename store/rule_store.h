#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/rule_set.h"
#include "extract/window_ops.h"
#include "store/ado_database.h"
#include "store/rule_database.h"

// The operations on table DataSet of the rule database. All run on the caller's thread (the GUI
// thread in the window), one at a time, on the one AdoDatabase the caller owns.
namespace tarnwick {

// Opens the rule database at file with password. When the engine cannot be prepared, answers
// false without a message; when the file cannot be opened (missing, wrong password, no table
// DataSet), shows "打开数据库失败" through window and answers false.
bool OpenRuleStore(AdoDatabase& db, WindowOps& window, std::u16string_view password,
                   std::u16string_view file = kRuleDatabaseFileName);

// Replaces list with every rule set, in ascending id (the order they were added). Null columns
// read as empty text. Answers the number of rule sets; 0 when the query fails.
int32_t LoadAllRuleSets(std::vector<RuleSet>& list, AdoDatabase& db);

// Fills target with the rule set id. When there is none, answers false and leaves target as it
// was. A null column leaves its field as it was, so pass a fresh record.
bool LoadRuleSet(RuleSet& target, AdoDatabase& db, uint32_t id);

// The three writing operations take the eight keyword texts in their storing form (every '
// doubled, as ReadRuleSet gives them with forStore) and store them as the user typed them; the
// name is taken as typed. On failure they show the database's error text through window and
// answer false. Neither changing nor deleting checks that the id exists.

// Adds record as a new row; the database gives it an id larger than all earlier ones.
bool AddRuleSet(const RuleSet& record, AdoDatabase& db, WindowOps& window);
// Sets the eight keyword columns of the row record.id (taken as unsigned); the name is kept.
bool UpdateRuleSet(const RuleSet& record, AdoDatabase& db, WindowOps& window);
bool DeleteRuleSet(uint32_t id, AdoDatabase& db, WindowOps& window);

// For front ends without a type list: the rule set whose name is exactly nameOrId, else, when
// nameOrId is a decimal number, the one with that id. Answers false when there is none.
bool FindRuleSet(AdoDatabase& db, std::u16string_view nameOrId, RuleSet& found);

}  // namespace tarnwick
