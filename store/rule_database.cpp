/*
 * Reads and edits the rule sets in table DataSet of a keyed SQLite file, and keeps the text of the
 * latest error in lastError_. Open must succeed first. The calls build SQL with bound parameters
 * and hand it to Run, which repeats RunOnce while the database is locked and the deadline allows;
 * rule sets are read through Select, which turns rows into RuleSet values. Add and
 * AddAutomaticRuleSet wrap several statements in a transaction and undo them with RollBack.
 */
#include "store/rule_database.h"

#include <sqlcipher/sqlite3.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <memory>
#include <thread>
#include <type_traits>

#include "text/unicode.h"

namespace tarnwick {

namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The nine text columns of table DataSet, in the order of RuleSet's fields below.
constexpr const char* kTextColumns[] = {"name", "kstart", "kend",      "kinclude", "kexclude",
                                        "kold", "knew",   "htmlstart", "htmlend"};

// The list has to keep the order of kTextColumns, for the same index picks the column name and the
// field; the assertion checks only the count, not the order.
std::u16string* TextField(RuleSet& record, size_t index) {
  std::u16string* const fields[] = {&record.name,     &record.kstart,    &record.kend,
                                    &record.kinclude, &record.kexclude,  &record.kold,
                                    &record.knew,     &record.htmlstart, &record.htmlend};
  static_assert(std::size(fields) == std::size(kTextColumns));
  return fields[index];
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The result column of statement called name (ASCII case ignored), or -1.
int ColumnIndex(sqlite3_stmt* statement, std::string_view name) {
  const int count = sqlite3_column_count(statement);
  for (int c = 0; c < count; ++c) {
    const char* column = sqlite3_column_name(statement, c);
    if (column != nullptr && EqualsIgnoringAsciiCase(column, name)) {
      return c;
    }
  }
  return -1;
}

// The eight keyword texts, in column order kstart .. htmlend.
void AddKeywordParams(const RuleSet& record,
                      std::vector<std::variant<int64_t, std::u16string_view>>& params) {
  for (const std::u16string* text :
       {&record.kstart, &record.kend, &record.kinclude, &record.kexclude, &record.kold,
        &record.knew, &record.htmlstart, &record.htmlend}) {
    // The params hold views, not copies, so record must outlive the Run that binds them.
    params.emplace_back(std::u16string_view(*text));
  }
}

// Accepts plain digits up to 4294967295 and leaves id alone otherwise. Ten digits are enough for
// that number, and the largest ten-digit text, 9999999999, still fits value without overflow. No
// sign or blank is allowed, while leading zeros are: "007" gives 7.
bool ParseId(std::u16string_view text, uint32_t& id) {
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

// The code is shown in hex, padded with blanks to eight places: SQLITE_CANTOPEN, 14, becomes "0x",
// seven blanks and "e". An empty description is replaced by the engine's own text for the code.
std::u16string FormatAdoError(uint32_t code, std::u16string_view description) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%8x", code);
  std::u16string text = u"ADO 错误：0x" + FromUtf8(hex) + u"，";
  if (description.empty()) {
    text += FromUtf8(sqlite3_errstr(static_cast<int>(code)));
  } else {
    text += description;
  }
  return text;
}

RuleDatabase::~RuleDatabase() {
  Close();
}

// Closes any earlier connection first, so a failed Open leaves none at all. Close does not touch
// lastError_, which is why the text can be copied after it.
RuleDatabase::OpenResult RuleDatabase::Open(std::u16string_view file, std::u16string_view key) {
  Close();
  OpenResult result;
  result.ok = OpenConnection(file, key);
  if (!result.ok) {
    Close();
    result.error = lastError_;
  }
  return result;
}

bool RuleDatabase::OpenConnection(std::u16string_view file, std::u16string_view key) {
  if (sqlite3_initialize() != SQLITE_OK) {
    lastError_ = u"数据库连接对象创建失败";
    return false;
  }
  const std::string path = ToUtf8(file);
  // c_str() ends at the first NUL, so a name made of "a", NUL and "b" would open the file "a"; it
  // is refused instead.
  if (path.empty() || path.find('\0') != std::string::npos) {
    SetError(SQLITE_CANTOPEN, u"");
    return false;
  }
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file fails; without SQLITE_OPEN_URI the name is only
  // ever a path.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (db == nullptr) {
    SetError(SQLITE_NOMEM, u"");
    return false;
  }
  connection_ = db;
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, &RuleDatabase::OnBusy, this);
  if (rc != SQLITE_OK) {
    SetEngineError();
    return false;
  }
  std::string utf8Key = ToUtf8(key);
  const int keyed = sqlite3_key(db, utf8Key.data(), static_cast<int>(utf8Key.size()));
  // The UTF-8 copy of the key is wiped before the result is checked, so that both outcomes pass
  // here. A plain memset on a buffer that is not read again may be optimised away; explicit_bzero
  // is not.
  explicit_bzero(utf8Key.data(), utf8Key.size());
  if (keyed != SQLITE_OK) {
    SetEngineError();
    return false;
  }
  // The key is checked at the first read, and an empty file reads as an empty database: read
  // the schema now so that both fail here.
  bool hasTable = false;
  if (!Run("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'DataSet' COLLATE "
           "NOCASE",
           {}, [&hasTable](sqlite3_stmt* row) {
             hasTable = sqlite3_column_int64(row, 0) > 0;
             return true;
           })) {
    return false;
  }
  if (!hasTable) {
    SetError(SQLITE_ERROR, u"no such table: DataSet");
    return false;
  }
  return true;
}

void RuleDatabase::Close() {
  if (connection_ != nullptr) {
    sqlite3_close_v2(connection_);
    connection_ = nullptr;
  }
}

// Also true when the folder cannot be written, as SQLite makes its journal beside the database. A
// closed connection or a database without a file name answers false.
bool RuleDatabase::IsReadOnly() const {
  if (connection_ == nullptr) {
    return false;
  }
  if (sqlite3_db_readonly(connection_, "main") == 1) {
    return true;
  }
  const char* file = sqlite3_db_filename(connection_, "main");
  if (file == nullptr || *file == '\0') {
    return false;
  }
  std::string folder(file);
  const size_t slash = folder.rfind('/');
  // "/a/r.db" gives "/a", "/r.db" gives "/" and a bare "r.db" gives ".".
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  return access(folder.c_str(), W_OK) != 0;
}

std::u16string RuleDatabase::FilePath() const {
  const char* file = connection_ == nullptr ? nullptr : sqlite3_db_filename(connection_, "main");
  return file == nullptr ? std::u16string() : FromUtf8(file);
}

// Empty both for an empty table and after a failure, when lastError_ holds the reason; rows read
// before the failure are dropped.
std::vector<RuleSet> RuleDatabase::List() {
  std::vector<RuleSet> list;
  if (!Select("SELECT * FROM DataSet ORDER BY id", {}, list)) {
    list.clear();
  }
  return list;
}

std::optional<RuleSet> RuleDatabase::Find(int32_t id) {
  std::vector<RuleSet> found;
  if (!Select("SELECT * FROM DataSet WHERE id = ?", {int64_t{id}}, found) || found.size() != 1) {
    return std::nullopt;
  }
  return std::move(found.front());
}

// An exact name wins over an id, so a rule set named "12" hides the one with id 12.
std::optional<RuleSet> RuleDatabase::FindByNameOrId(std::u16string_view text) {
  std::vector<RuleSet> all = List();
  for (RuleSet& rule : all) {
    if (rule.name == text) {
      return std::move(rule);
    }
  }
  uint32_t id = 0;
  if (!ParseId(text, id)) {
    return std::nullopt;
  }
  for (RuleSet& rule : all) {
    // Ids are compared as unsigned 32-bit numbers, so a negative id is found by its unsigned form:
    // 4294967295 finds id -1.
    if (static_cast<uint32_t>(rule.id) == id) {
      return std::move(rule);
    }
  }
  return std::nullopt;
}

std::optional<int32_t> RuleDatabase::Add(const RuleSet& record) {
  std::vector<Param> params;
  params.reserve(9);
  params.emplace_back(std::u16string_view(record.name));
  AddKeywordParams(record, params);
  // One transaction, so that an id that does not fit is taken back with its row.
  if (!Run("BEGIN IMMEDIATE", {})) {
    return std::nullopt;
  }
  if (!Run("INSERT INTO DataSet (name, kstart, kend, kinclude, kexclude, kold, knew, htmlstart, "
           "htmlend) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
           params)) {
    RollBack();
    return std::nullopt;
  }
  const int64_t id = sqlite3_last_insert_rowid(connection_);
  // SQLite row ids have 64 bits but the id handed out has 32. An id of 2147483648, one past
  // INT32_MAX, is refused here and the row goes with the rollback.
  if (id < INT32_MIN || id > INT32_MAX) {
    SetError(SQLITE_RANGE, u"id is out of range");
    RollBack();
    return std::nullopt;
  }
  if (!Run("COMMIT", {})) {
    RollBack();
    return std::nullopt;
  }
  return static_cast<int32_t>(id);
}

// The name is not written. An id without a row still answers true, since an UPDATE that matches
// nothing succeeds; the same holds for the DELETE in Remove.
bool RuleDatabase::Update(const RuleSet& record) {
  std::vector<Param> params;
  params.reserve(9);
  AddKeywordParams(record, params);
  params.emplace_back(int64_t{record.id});
  return Run(
      "UPDATE DataSet SET kstart = ?, kend = ?, kinclude = ?, kexclude = ?, kold = ?, knew = ?, "
      "htmlstart = ?, htmlend = ? WHERE id = ?",
      params);
}

bool RuleDatabase::Remove(int32_t id) {
  return Run("DELETE FROM DataSet WHERE id = ?", {int64_t{id}});
}

// Adds the rule set of AutomaticRuleSet() once per database, with user_version as the mark that it
// was done. While the mark stays at 1, a row that was removed later is not added again.
bool RuleDatabase::AddAutomaticRuleSet() {
  const auto readVersion = [this](int64_t& version) {
    return Run("PRAGMA user_version", {}, [&version](sqlite3_stmt* row) {
      version = sqlite3_column_int64(row, 0);
      return true;
    });
  };
  int64_t version = 0;
  if (!readVersion(version)) {
    return false;
  }
  if (version >= 1) {
    return true;
  }
  if (IsReadOnly()) {
    SetError(SQLITE_READONLY, u"");
    return false;
  }
  if (!Run("BEGIN IMMEDIATE", {})) {
    return false;
  }
  // Another process may have done it since the first read.
  bool done = readVersion(version) && version >= 1;
  if (!done) {
    const RuleSet automatic = AutomaticRuleSet();
    int64_t present = 0;
    int64_t lowest = 1;
    bool ok =
        Run("SELECT (SELECT count(*) FROM DataSet WHERE kstart = ? AND kend = ?), (SELECT "
            "coalesce(min(id), 1) FROM DataSet)",
            {std::u16string_view(automatic.kstart), std::u16string_view(automatic.kend)},
            [&present, &lowest](sqlite3_stmt* row) {
              present = sqlite3_column_int64(row, 0);
              lowest = sqlite3_column_int64(row, 1);
              return true;
            });
    // A row with the same kstart and kend counts as present; then only the mark is set.
    if (ok && present == 0) {
      std::vector<Param> params;
      params.reserve(10);
      // The new id goes below all others and is never above 0: an empty table gives lowest 1 and
      // id 0, lowest 5 gives min(4, 0) = 0, and lowest -3 gives -4.
      params.emplace_back(std::min<int64_t>(lowest - 1, 0));
      params.emplace_back(std::u16string_view(automatic.name));
      AddKeywordParams(automatic, params);
      if (std::get<int64_t>(params.front()) < INT32_MIN) {
        SetError(SQLITE_RANGE, u"id is out of range");
        ok = false;
      } else {
        ok =
            Run("INSERT INTO DataSet (id, name, kstart, kend, kinclude, kexclude, kold, knew, "
                "htmlstart, htmlend) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                params);
      }
    }
    // The mark is written in the same transaction as the row, so the row is never kept without it.
    done = ok && Run("PRAGMA user_version = 1", {});
  }
  if (!done || !Run("COMMIT", {})) {
    RollBack();
    return false;
  }
  return true;
}

// Finds columns by name, so their order in the table is free, and a text column that is missing or
// does not hold TEXT leaves its field empty. Rows without an integer id in the 32-bit range are
// skipped.
bool RuleDatabase::Select(const char* sql, const std::vector<Param>& params,
                          std::vector<RuleSet>& rows) {
  // The result column of id and of each text field, found at the first row.
  int idColumn = -1;
  int textColumns[std::size(kTextColumns)];
  bool mapped = false;
  size_t bytes = 0;
  const auto read = [&](sqlite3_stmt* row) {
    if (!mapped) {
      idColumn = ColumnIndex(row, "id");
      for (size_t i = 0; i < std::size(kTextColumns); ++i) {
        textColumns[i] = ColumnIndex(row, kTextColumns[i]);
      }
      mapped = true;
    }
    if (idColumn < 0 || sqlite3_column_type(row, idColumn) != SQLITE_INTEGER) {
      return true;
    }
    const int64_t id = sqlite3_column_int64(row, idColumn);
    if (id < INT32_MIN || id > INT32_MAX) {
      return true;
    }
    RuleSet record;
    record.id = static_cast<int32_t>(id);
    bytes += sizeof(RuleSet);
    for (size_t i = 0; i < std::size(kTextColumns); ++i) {
      const int column = textColumns[i];
      if (column < 0 || sqlite3_column_type(row, column) != SQLITE_TEXT) {
        continue;
      }
      // The text is fetched before its size, because sqlite3_column_text may convert the value to
      // UTF-8 and the size has to be that of the result.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
      const int size = sqlite3_column_bytes(row, column);
      bytes += static_cast<size_t>(size);
      if (bytes > kMaxListBytes) {
        SetError(SQLITE_TOOBIG, u"the result is too large");
        return false;
      }
      *TextField(record, i) = FromUtf8(std::string_view(text, static_cast<size_t>(size)));
    }
    rows.push_back(std::move(record));
    return true;
  };
  // A statement made again after a lock starts its rows afresh.
  const auto restart = [&] {
    rows.clear();
    bytes = 0;
  };
  return Run(sql, params, read, restart);
}

void RuleDatabase::RollBack() {
  if (connection_ == nullptr || sqlite3_get_autocommit(connection_) != 0) {
    return;  // no transaction is open (the engine may have ended it after an error)
  }
  // A failing ROLLBACK would overwrite the cause the caller is to see, so the first error is put
  // back.
  const std::u16string error = lastError_;
  Run("ROLLBACK", {});
  lastError_ = error;
}

// SQLite calls this while another connection holds the lock; 1 means try again, 0 means give up
// with SQLITE_BUSY. count starts at 0, so the waits are 1, 2, 3 ms and so on up to 20 ms.
int RuleDatabase::OnBusy(void* self, int count) {
  const auto* db = static_cast<const RuleDatabase*>(self);
  if (std::chrono::steady_clock::now() >= db->busyDeadline_) {
    return 0;
  }
  // Short steps first: the other connection mostly holds the lock for one statement.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(count + 1, 20)));
  return 1;
}

bool RuleDatabase::Run(const char* sql, const std::vector<Param>& params, const RowReader& row,
                       const std::function<void()>& restart) {
  // The limit is per statement: BEGIN, INSERT and COMMIT in Add each get the full busyWait_.
  // OnBusy and the loop below share the one deadline.
  busyDeadline_ = std::chrono::steady_clock::now() + busyWait_;
  for (int attempt = 0;; ++attempt) {
    int engineCode = SQLITE_OK;
    if (RunOnce(sql, params, row, engineCode)) {
      return true;
    }
    // The engine answers "busy" without calling OnBusy where waiting could deadlock (this
    // connection holds a read lock another one waits for); the statement then did nothing.
    if ((engineCode & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= busyDeadline_) {
      return false;
    }
    if (restart) {
      restart();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt + 1, 20)));
  }
}

bool RuleDatabase::RunOnce(const char* sql, const std::vector<Param>& params, const RowReader& row,
                           int& engineCode) {
  if (connection_ == nullptr) {
    SetError(SQLITE_MISUSE, u"the database is not open");
    return false;
  }
  // Bound texts, held until the statement is finalised (declared before it, so freed after it).
  std::vector<std::string> texts;
  texts.reserve(params.size());  // no reallocation: bound texts stay where they are
  sqlite3_stmt* raw = nullptr;
  engineCode = sqlite3_prepare_v2(connection_, sql, -1, &raw, nullptr);
  if (engineCode != SQLITE_OK) {
    SetEngineError();
    return false;
  }
  StatementPtr statement(raw);
  // A parameter left unbound would read as NULL without any error, so the counts must agree.
  if (static_cast<size_t>(sqlite3_bind_parameter_count(raw)) != params.size()) {
    SetError(SQLITE_RANGE, u"the statement's parameters do not match");
    return false;
  }
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<int64_t>(&params[i])) {
      rc = sqlite3_bind_int64(raw, index, *number);
    } else {
      const std::string& utf8 =
          texts.emplace_back(ToUtf8(std::get<std::u16string_view>(params[i])));
      rc = sqlite3_bind_text64(raw, index, utf8.data(), utf8.size(), nullptr /* SQLITE_STATIC */,
                               SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) {
      SetEngineError();
      return false;
    }
  }
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) {
      return true;
    }
    if (rc != SQLITE_ROW) {
      // With extended codes on, rc may be 517, SQLITE_BUSY_SNAPSHOT, whose low byte 5 is the
      // SQLITE_BUSY that Run tests for.
      engineCode = rc;
      SetEngineError();
      return false;
    }
    // A reader that stops the rows sets its own error, as the one in Select does. engineCode is
    // still SQLITE_OK then, so Run gives up at once instead of trying again.
    if (row && !row(raw)) {
      return false;
    }
  }
}

// Has to run before another call on the connection replaces the code and message.
void RuleDatabase::SetEngineError() {
  if (connection_ == nullptr) {
    SetError(SQLITE_MISUSE, u"");
    return;
  }
  const int code = sqlite3_extended_errcode(connection_);
  const char* message = sqlite3_errmsg(connection_);
  SetError(static_cast<uint32_t>(code), message == nullptr ? u"" : FromUtf8(message));
}

void RuleDatabase::SetError(uint32_t code, std::u16string_view description) {
  lastError_ = FormatAdoError(code, description);
}

}  // namespace tarnwick
