/*
 * Turns rule sets into parameterized statements on table DataSet and result rows back into rule
 * sets. A query leaves its rows in the AdoDatabase, where ReadRecord copies the current one, so a
 * result must be read before the next query replaces it. Writers build their parameters in the
 * order of the statement's placeholders and go through ExecuteOrShow, which reports a failure in
 * the window; the reading functions report nothing there.
 */
#include "store/rule_store.h"

#include "text/unicode.h"

namespace tarnwick {

namespace {

// The nine text columns, in the order a record is read.
constexpr const char* kTextColumns[] = {"name", "kstart", "kend",      "kinclude", "kexclude",
                                        "kold", "knew",   "htmlstart", "htmlend"};

void ReadRecord(AdoDatabase& db, RuleSet& record) {
  db.ReadId(record);
  // Paired with kTextColumns by index: both arrays need the same order and length, or a text lands
  // in the wrong field.
  std::u16string* const fields[] = {&record.name,     &record.kstart,    &record.kend,
                                    &record.kinclude, &record.kexclude,  &record.kold,
                                    &record.knew,     &record.htmlstart, &record.htmlend};
  for (size_t i = 0; i < std::size(kTextColumns); ++i) {
    db.ReadText(kTextColumns[i], *fields[i]);
  }
}

// The eight keyword texts as typed, in column order kstart .. htmlend.
std::vector<SqlValue> KeywordParams(const RuleSet& record) {
  std::vector<SqlValue> params;
  // Room for the eight texts and the one value a caller adds, the name or the id.
  params.reserve(9);
  for (const std::u16string* text :
       {&record.kstart, &record.kend, &record.kinclude, &record.kexclude, &record.kold,
        &record.knew, &record.htmlstart, &record.htmlend}) {
    // A bound parameter needs no escaping, so the doubling is undone here: it''s is stored as
    // it's.
    params.emplace_back(UndoubleQuotes(*text));
  }
  return params;
}

std::vector<SqlValue> IdParam(uint32_t id) {
  std::vector<SqlValue> params;
  params.emplace_back(static_cast<int64_t>(id));
  return params;
}

bool ExecuteOrShow(AdoDatabase& db, WindowOps& window, std::u16string_view statement,
                   const std::vector<SqlValue>& params) {
  if (!db.Execute(statement, params)) {
    window.ShowMessage(db.LastError());
    return false;
  }
  return true;
}

bool ParseId(std::u16string_view text, uint32_t& id) {
  // Ten digits are enough for 4294967295, the largest id, and cannot overflow the 64-bit value.
  // Longer text is refused even if it only has leading zeros.
  if (text.empty() || text.size() > 10) {
    return false;
  }
  uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') {
      return false;
    }
    value = value * 10 + static_cast<uint64_t>(c - u'0');
  }
  if (value > UINT32_MAX) {
    return false;
  }
  id = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool OpenRuleStore(AdoDatabase& db, WindowOps& window, std::u16string_view password,
                   std::u16string_view file) {
  if (!db.CreateObjects()) {
    return false;
  }
  db.SetConnection(AdoDatabase::kProvider, file, password);
  if (!db.Open()) {
    window.ShowMessage(kOpenDatabaseFailed);
    return false;
  }
  return true;
}

int32_t LoadAllRuleSets(std::vector<RuleSet>& list, AdoDatabase& db) {
  list.clear();
  db.OpenQuery("SELECT * FROM DataSet ORDER BY id");
  const int32_t count = db.RecordCount();
  list.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    RuleSet record;
    ReadRecord(db, record);
    // ReadRecord takes the current row, so the move to the next one has to follow it.
    db.MoveNext();
    list.push_back(std::move(record));
  }
  return static_cast<int32_t>(list.size());
}

bool LoadRuleSet(RuleSet& target, AdoDatabase& db, uint32_t id) {
  // Both tests come before target is touched, which keeps it unchanged when no row matches.
  if (!db.OpenQuery("SELECT * FROM DataSet WHERE id = ?", IdParam(id)) || db.RecordCount() != 1) {
    return false;
  }
  ReadRecord(db, target);
  return true;
}

bool AddRuleSet(const RuleSet& record, AdoDatabase& db, WindowOps& window) {
  std::vector<SqlValue> params = KeywordParams(record);
  // The name belongs to the first placeholder, ahead of the keyword texts. It is bound as it is,
  // since its quotes were not doubled.
  params.emplace(params.begin(), record.name);
  return ExecuteOrShow(db, window,
                       u"INSERT INTO DataSet (name, kstart, kend, kinclude, kexclude, kold, knew, "
                       u"htmlstart, htmlend) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       params);
}

bool UpdateRuleSet(const RuleSet& record, AdoDatabase& db, WindowOps& window) {
  std::vector<SqlValue> params = KeywordParams(record);
  // Goes last to match WHERE id = ?, in the same unsigned form that IdParam binds.
  params.emplace_back(static_cast<int64_t>(static_cast<uint32_t>(record.id)));
  return ExecuteOrShow(db, window,
                       u"UPDATE DataSet SET kstart = ?, kend = ?, kinclude = ?, kexclude = ?, "
                       u"kold = ?, knew = ?, htmlstart = ?, htmlend = ? WHERE id = ?",
                       params);
}

bool DeleteRuleSet(uint32_t id, AdoDatabase& db, WindowOps& window) {
  return ExecuteOrShow(db, window, u"DELETE FROM DataSet WHERE id = ?", IdParam(id));
}

bool FindRuleSet(AdoDatabase& db, std::u16string_view nameOrId, RuleSet& found) {
  std::vector<RuleSet> all;
  LoadAllRuleSets(all, db);
  // Every name is tried before any id, so a rule set named 12 wins over the one with id 12; among
  // equal names the lowest id wins.
  for (const RuleSet& rule : all) {
    if (rule.name == nameOrId) {
      found = rule;
      return true;
    }
  }
  uint32_t id = 0;
  if (!ParseId(nameOrId, id)) {
    return false;
  }
  for (const RuleSet& rule : all) {
    // Compared as unsigned, so the text 4294967295 finds the rule set with id -1.
    if (static_cast<uint32_t>(rule.id) == id) {
      found = rule;
      return true;
    }
  }
  return false;
}

}  // namespace tarnwick
