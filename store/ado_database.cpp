/*
 * Keeps one SQLCipher connection and one buffered result set behind calls shaped like a connection
 * and recordset pair. The order is CreateObjects, SetConnection, Open, then queries and
 * statements. Both kinds pass through Run, which sets a deadline and repeats RunOnce while the
 * engine reports a lock; RunOnce prepares, binds and steps one statement. A query's rows are
 * copied into recordset_, so moving through them and reading values needs no further engine call.
 * Engine failures become text in lastError_, which a later successful statement does not clear.
 */
#include "store/ado_database.h"

#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>
#include <type_traits>

#include "text/unicode.h"

namespace tarnwick {

namespace {

constexpr std::u16string_view kProviderKey = u"Provider=";
constexpr std::u16string_view kSourceKey = u";User ID=Admin;Data Source=";
constexpr std::u16string_view kPasswordKey = u";Jet OLEDB:DataBase Password=";

// The three values of a connection text in SetConnection's form.
struct ConnectionParts {
  // Views into the connection text, valid until that text changes.
  std::u16string_view provider;
  std::u16string_view file;
  std::u16string_view password;
};

// The password is the last part, so it may hold any character; the provider and the file end
// at the first key that follows them.
bool SplitConnectionString(std::u16string_view text, ConnectionParts& parts) {
  if (!text.starts_with(kProviderKey) || !text.ends_with(u";")) {
    return false;
  }
  text.remove_prefix(kProviderKey.size());
  // Takes off just the closing semicolon, so a password a;b stored as "a;b;" comes out whole.
  text.remove_suffix(1);
  const size_t source = text.find(kSourceKey);
  if (source == std::u16string_view::npos) {
    return false;
  }
  parts.provider = text.substr(0, source);
  text.remove_prefix(source + kSourceKey.size());
  const size_t password = text.find(kPasswordKey);
  if (password == std::u16string_view::npos) {
    return false;
  }
  parts.file = text.substr(0, password);
  parts.password = text.substr(password + kPasswordKey.size());
  return true;
}

// Ends a statement on each way out of RunOnce; one left unfinalised could keep its lock and hold
// the connection open after Close.
struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

size_t ValueBytes(const SqlValue& value) {
  if (const auto* text = std::get_if<std::u16string>(&value)) {
    // An estimate for the kMaxResultBytes limit: a text of 10 units counts as the variant itself
    // plus 20 bytes.
    return sizeof(SqlValue) + text->size() * sizeof(char16_t);
  }
  return sizeof(SqlValue);
}

SqlValue ColumnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      const auto* bytes = sqlite3_column_text(statement, column);
      // Asked after sqlite3_column_text, so the size is that of the UTF-8 form; passing it on
      // keeps text with a zero byte inside whole.
      const int size = sqlite3_column_bytes(statement, column);
      return FromUtf8(
          std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)));
    }
    default:
      return std::monostate();
  }
}

// Text is converted into texts, which must outlive the statement's run (bound without a copy).
int BindValue(sqlite3_stmt* statement, int index, const SqlValue& value,
              std::vector<std::string>& texts) {
  return std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return sqlite3_bind_null(statement, index);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return sqlite3_bind_int64(statement, index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sqlite3_bind_double(statement, index, v);
        } else {
          const std::string& utf8 = texts.emplace_back(ToUtf8(v));
          // An empty string still has a non-null data pointer, so it is bound as empty text and
          // not as NULL.
          return sqlite3_bind_text64(statement, index, utf8.data(), utf8.size(),
                                     nullptr /* SQLITE_STATIC */, SQLITE_UTF8);
        }
      },
      value);
}

}  // namespace

AdoDatabase::~AdoDatabase() {
  Close();
  std::fill(connectionString_.begin(), connectionString_.end(), u'\0');
}

bool AdoDatabase::CreateObjects() {
  recordset_ = ResultSet();
  objectsCreated_ = false;
  if (sqlite3_initialize() != SQLITE_OK) {
    lastError_ = u"数据库连接对象创建失败";
    return false;
  }
  // Open refuses to run until this is set; a failed call here also takes back an earlier success.
  objectsCreated_ = true;
  return true;
}

// Just builds the text: a connection that is already open stays as it is, and the new values count
// from the next Open.
bool AdoDatabase::SetConnection(std::u16string_view provider, std::u16string_view file,
                                std::u16string_view password) {
  std::fill(connectionString_.begin(), connectionString_.end(), u'\0');
  connectionString_.clear();
  connectionString_.append(kProviderKey).append(provider);
  connectionString_.append(kSourceKey).append(file);
  connectionString_.append(kPasswordKey).append(password).append(u";");
  return true;
}

bool AdoDatabase::Open() {
  // Closing before the checks means that a failed Open, whatever the reason, leaves nothing open,
  // not even the earlier database.
  Close();
  if (!objectsCreated_) {
    SetError(SQLITE_MISUSE, u"the connection object has not been created");
    return false;
  }
  ConnectionParts parts;
  if (!SplitConnectionString(connectionString_, parts)) {
    SetError(SQLITE_MISUSE, u"the connection text is not in the expected form");
    return false;
  }
  if (parts.provider != kProvider) {
    SetError(SQLITE_CANTOPEN, u"provider not available: " + std::u16string(parts.provider));
    return false;
  }
  const std::string file = ToUtf8(parts.file);
  // SQLite would take an empty name as a temporary database, and c_str() would end at an inner
  // zero and name a different, shorter path.
  if (file.empty() || file.find('\0') != std::string::npos) {
    SetError(SQLITE_CANTOPEN, u"");
    return false;
  }

  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file fails; without SQLITE_OPEN_URI the name is only
  // ever a path.
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // SQLite gives no handle just when it lacks the memory for one; on other failures db is set,
  // carries the error and has to be closed.
  if (db == nullptr) {
    SetError(SQLITE_NOMEM, u"");
    return false;
  }
  // Codes now carry detail above their low byte, which is why Run masks them before comparing.
  sqlite3_extended_result_codes(db, 1);
  // Set before the first read so that the schema query in this method can wait for locks too. The
  // engine keeps the this pointer, one reason why the class must not be copied.
  sqlite3_busy_handler(db, &AdoDatabase::OnBusy, this);
  // Stored before rc is looked at, because SetEngineError reads the message from connection_ and
  // Close releases it.
  connection_ = db;
  if (rc != SQLITE_OK) {
    SetEngineError();
    Close();
    return false;
  }
  std::string key = ToUtf8(parts.password);
  // The key has to be given before anything reads the file. A wrong one usually passes here and
  // shows up at the query below.
  rc = sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  std::fill(key.begin(), key.end(), '\0');
  if (rc != SQLITE_OK) {
    SetEngineError();
    Close();
    return false;
  }
  // The key is checked at the first read, and an empty file reads as an empty database: read
  // the schema now so that both fail here.
  if (!OpenQuery(
          "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'DataSet' COLLATE "
          "NOCASE")) {
    Close();
    return false;
  }
  // The count arrives as an integer: 0 means that the table is missing. The row count is checked
  // first, so rows[0][0] exists.
  const bool hasTable = RecordCount() == 1 && std::get_if<int64_t>(&recordset_.rows[0][0]) &&
                        std::get<int64_t>(recordset_.rows[0][0]) > 0;
  // Drops the probe's row so that callers don't find a result set they never asked for.
  recordset_ = ResultSet();
  if (!hasTable) {
    SetError(SQLITE_ERROR, u"no such table: DataSet");
    Close();
    return false;
  }
  return true;
}

bool AdoDatabase::Close() {
  recordset_ = ResultSet();
  if (connection_ != nullptr) {
    // RunOnce finalises its statements before returning, so none is pending here and the
    // connection can go at once.
    sqlite3_close_v2(connection_);
    connection_ = nullptr;
  }
  return true;
}

bool AdoDatabase::IsReadOnly() const {
  if (connection_ == nullptr) {
    return false;
  }
  // 1 means opened for reading only; 0 means writable, which still leaves the folder to be
  // checked.
  if (sqlite3_db_readonly(connection_, "main") == 1) {
    return true;
  }
  const char* file = sqlite3_db_filename(connection_, "main");
  if (file == nullptr || *file == '\0') {
    return false;
  }
  std::string folder(file);
  const size_t slash = folder.rfind('/');
  // The folder part of the name: "/data/rules.db" gives "/data", "/rules.db" gives "/", and a name
  // without a slash gives ".".
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  return access(folder.c_str(), W_OK) != 0;
}

std::u16string AdoDatabase::FilePath() const {
  const char* file = connection_ == nullptr ? nullptr : sqlite3_db_filename(connection_, "main");
  return file == nullptr ? std::u16string() : FromUtf8(file);
}

bool AdoDatabase::OpenQuery(std::string_view statement) {
  return OpenQuery(statement, {});
}

bool AdoDatabase::OpenQuery(std::string_view statement, const std::vector<SqlValue>& params) {
  // Emptied before the run, so after a failed query RecordCount is 0 and the rows of the query
  // before it can't be mistaken for new ones.
  recordset_ = ResultSet();
  return Run(statement, params, true);
}

int32_t AdoDatabase::RecordCount() const {
  if (!recordset_.open) {
    return 0;
  }
  return static_cast<int32_t>(std::min<size_t>(recordset_.rows.size(), INT32_MAX));
}

void AdoDatabase::MoveNext() {
  // The position may reach rows.size(), one past the last row; CurrentValue then reports that
  // there is no current row.
  if (recordset_.open && recordset_.position < recordset_.rows.size()) {
    ++recordset_.position;
  }
}

// The pointer leads into recordset_ and is good until the next query, Open, Close or
// CreateObjects. When two columns share a name, the first one wins.
const SqlValue* AdoDatabase::CurrentValue(std::string_view column) {
  if (!recordset_.open || recordset_.position >= recordset_.rows.size()) {
    SetError(SQLITE_MISUSE, u"there is no current row");
    return nullptr;
  }
  for (size_t i = 0; i < recordset_.columns.size(); ++i) {
    if (EqualsIgnoringAsciiCase(recordset_.columns[i], column)) {
      return &recordset_.rows[recordset_.position][i];
    }
  }
  SetError(SQLITE_ERROR, u"no such column: " + FromUtf8(column));
  return nullptr;
}

bool AdoDatabase::ReadText(std::string_view column, std::u16string& target) {
  const SqlValue* value = CurrentValue(column);
  if (value == nullptr) {
    return false;
  }
  const auto* text = std::get_if<std::u16string>(value);
  if (text == nullptr) {
    return false;
  }
  target = *text;
  return true;
}

bool AdoDatabase::ReadId(RuleSet& record) {
  // Set first, so each early return below leaves 0 as the id: no row, no such column, a null, a
  // text or a number out of range.
  record.id = 0;
  const SqlValue* value = CurrentValue("id");
  if (value == nullptr) {
    return true;
  }
  int64_t id = 0;
  if (const auto* integer = std::get_if<int64_t>(value)) {
    id = *integer;
  } else if (const auto* real = std::get_if<double>(value)) {
    // Tested before the cast, since converting a double that doesn't fit is undefined. Written as
    // a negated range so that NaN, which fails both comparisons, is refused too. A fitting 7.9
    // becomes 7.
    if (!(*real >= INT32_MIN && *real <= INT32_MAX)) {
      SetError(SQLITE_RANGE, u"id is out of range");
      return true;
    }
    id = static_cast<int64_t>(*real);
  } else {
    return true;
  }
  // Integers reach this point unchecked: 3000000000 fits int64_t but not the int32_t id, so it is
  // reported and the id stays 0.
  if (id < INT32_MIN || id > INT32_MAX) {
    SetError(SQLITE_RANGE, u"id is out of range");
    return true;
  }
  record.id = static_cast<int32_t>(id);
  return true;
}

bool AdoDatabase::Execute(std::u16string_view statement) {
  return Execute(statement, {});
}

bool AdoDatabase::Execute(std::u16string_view statement, const std::vector<SqlValue>& params) {
  return Run(ToUtf8(statement), params, false);
}

int AdoDatabase::OnBusy(void* self, int count) {
  const auto* db = static_cast<const AdoDatabase*>(self);
  // Returning 0 tells the engine to give up, and the statement then fails with a busy code that
  // Run examines.
  if (std::chrono::steady_clock::now() >= db->busyDeadline_) {
    return 0;
  }
  // Short steps first: the other connection mostly holds the lock for one statement.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(count + 1, 20)));
  return 1;
}

bool AdoDatabase::Run(std::string_view statement, const std::vector<SqlValue>& params,
                      bool keepRows) {
  // Fixed once for all attempts: OnBusy and the loop below share it, so repeated tries don't add
  // up to a longer wait.
  busyDeadline_ = std::chrono::steady_clock::now() + busyWait_;
  for (int attempt = 0;; ++attempt) {
    int engineCode = SQLITE_OK;
    if (RunOnce(statement, params, keepRows, engineCode)) {
      return true;
    }
    // The engine answers "busy" without calling OnBusy where waiting could deadlock (this
    // connection holds a read lock another one waits for); the statement then did nothing.
    if ((engineCode & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= busyDeadline_) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt + 1, 20)));
  }
}

bool AdoDatabase::RunOnce(std::string_view statement, const std::vector<SqlValue>& params,
                          bool keepRows, int& engineCode) {
  if (connection_ == nullptr) {
    SetError(SQLITE_MISUSE, u"the database is not open");
    return false;
  }
  // The engine takes the length as an int; a longer statement would be cut or turn negative in the
  // cast.
  if (statement.size() > INT_MAX) {
    SetError(SQLITE_TOOBIG, u"");
    return false;
  }
  // Bound texts, held until the statement is finalised (declared before it, so freed after it).
  std::vector<std::string> texts;
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // The length is passed because a string_view need not end in a zero. tail is set to the first
  // byte after the statement.
  engineCode = sqlite3_prepare_v2(connection_, statement.data(), static_cast<int>(statement.size()),
                                  &raw, &tail);
  if (engineCode != SQLITE_OK) {
    SetEngineError();
    return false;
  }
  StatementPtr prepared(raw);
  // Text holding just white space or comments prepares without an error but gives no statement.
  if (prepared == nullptr) {
    SetError(SQLITE_MISUSE, u"the statement is empty");
    return false;
  }
  // One statement per call: anything but white space and comments after it is refused.
  std::string_view rest = statement.substr(static_cast<size_t>(tail - statement.data()));
  // The rest is prepared but never run. "SELECT 1; -- note" passes because the comment gives no
  // statement; "SELECT 1; SELECT 2" is refused before its first part has run.
  while (!rest.empty()) {
    sqlite3_stmt* extra = nullptr;
    const char* extraTail = nullptr;
    const int rc = sqlite3_prepare_v2(connection_, rest.data(), static_cast<int>(rest.size()),
                                      &extra, &extraTail);
    StatementPtr extraPrepared(extra);
    if (rc != SQLITE_OK || extraPrepared != nullptr) {
      SetError(SQLITE_ERROR, u"characters found after the end of the statement");
      return false;
    }
    const size_t used = static_cast<size_t>(extraTail - rest.data());
    // Without progress the loop would not end.
    if (used == 0) {
      break;
    }
    rest.remove_prefix(used);
  }

  const int expected = sqlite3_bind_parameter_count(prepared.get());
  // Checked here because SQLite would silently treat an unbound placeholder as NULL.
  if (static_cast<size_t>(expected) != params.size()) {
    SetError(SQLITE_RANGE, u"the statement takes " + FromUtf8(std::to_string(expected)) +
                               u" parameters, " + FromUtf8(std::to_string(params.size())) +
                               u" given");
    return false;
  }
  texts.reserve(params.size());  // no reallocation: bound texts stay where they are
  for (size_t i = 0; i < params.size(); ++i) {
    // The engine numbers parameters from 1, so params[0] goes to index 1.
    if (BindValue(prepared.get(), static_cast<int>(i + 1), params[i], texts) != SQLITE_OK) {
      SetEngineError();
      return false;
    }
  }

  // Filled locally and moved into recordset_ after the last row, so an error halfway leaves no
  // partial result behind.
  ResultSet result;
  const int columnCount = sqlite3_column_count(prepared.get());
  if (keepRows) {
    for (int c = 0; c < columnCount; ++c) {
      const char* name = sqlite3_column_name(prepared.get(), c);
      result.columns.emplace_back(name == nullptr ? "" : name);
    }
  }
  size_t bytes = 0;
  for (;;) {
    const int rc = sqlite3_step(prepared.get());
    if (rc == SQLITE_DONE) {
      break;
    }
    if (rc != SQLITE_ROW) {
      // Handed back so that Run can tell a lock from other failures and start the statement
      // afresh; rows gathered so far are dropped with result.
      engineCode = rc;
      SetEngineError();
      return false;
    }
    // Unwanted rows are still stepped through to SQLITE_DONE, so that the statement runs to its
    // end.
    if (!keepRows) {
      continue;
    }
    std::vector<SqlValue> row;
    row.reserve(static_cast<size_t>(columnCount));
    for (int c = 0; c < columnCount; ++c) {
      row.push_back(ColumnValue(prepared.get(), c));
      bytes += ValueBytes(row.back());
    }
    // The sum runs over all rows so far, this one included, and is checked after each row: 64u <<
    // 20 allows 67108864 bytes. Going over fails the whole query instead of returning a shortened
    // result.
    if (bytes > kMaxResultBytes) {
      SetError(SQLITE_TOOBIG, u"the result is too large");
      return false;
    }
    result.rows.push_back(std::move(row));
  }
  if (keepRows) {
    result.open = true;
    recordset_ = std::move(result);
  }
  return true;
}

void AdoDatabase::SetEngineError() {
  if (connection_ == nullptr) {
    SetError(SQLITE_MISUSE, u"");
    return;
  }
  // Has to be called before the next engine call on this connection, which may replace both code
  // and message. The message belongs to the engine, so it is converted to a string of our own
  // straight away.
  const int code = sqlite3_extended_errcode(connection_);
  const char* message = sqlite3_errmsg(connection_);
  SetError(static_cast<uint32_t>(code), message == nullptr ? u"" : FromUtf8(message));
}

void AdoDatabase::SetError(uint32_t code, std::u16string_view description) {
  lastError_ = FormatAdoError(code, description);
}

}  // namespace tarnwick
