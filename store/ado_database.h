#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract/rule_set.h"
#include "store/rule_database.h"

struct sqlite3;

namespace tarnwick {

// One value of a result row, or one value bound to a statement parameter. BLOB columns read as
// null.
using SqlValue = std::variant<std::monostate, int64_t, double, std::u16string>;

// The only door to the rule database: an SQLCipher (encrypted SQLite) file, one connection, one
// buffered result set at a time. Every failure is answered with false (RecordCount: 0) and leaves
// its text in LastError(); nothing throws. Not thread-safe: one thread (the GUI thread in the
// window) makes every call.
//
// Other processes (a second window, tarnwick-cli runs) may use the same file at once: each
// statement, the first read at Open (where the key is checked and the schema read) included,
// waits while another connection holds the lock it needs, and is made again when the engine
// gives up on the lock at once (to avoid a deadlock), for at most BusyWait() in all; only then
// does it fail with "database is locked". A statement outside a transaction that failed on a
// lock has changed nothing, so making it again is safe.
class AdoDatabase {
 public:
  // The provider name SetConnection must be given for Open to succeed.
  static constexpr char16_t kProvider[] = u"SQLCipher";
  // Rows buffered by one query are limited to this many bytes of values.
  static constexpr size_t kMaxResultBytes = 64u << 20;
  // How long one statement waits for the locks of other connections.
  static constexpr std::chrono::milliseconds kDefaultBusyWait{10000};

  AdoDatabase() = default;
  ~AdoDatabase();
  AdoDatabase(const AdoDatabase&) = delete;
  AdoDatabase& operator=(const AdoDatabase&) = delete;

  // Prepares the engine. The error texts name the object that could not be made
  // ("数据库记录集对象创建失败", "数据库连接对象创建失败").
  bool CreateObjects();

  // Builds "Provider=%s;User ID=Admin;Data Source=%s;Jet OLEDB:DataBase Password=%s;". The
  // password lives only in this text, in memory; it never appears in an error text.
  bool SetConnection(std::u16string_view provider, std::u16string_view file,
                     std::u16string_view password);
  const std::u16string& ConnectionString() const { return connectionString_; }

  // Closes what is open, then opens the file named by the connection text for reading and
  // writing; never creates it. Fails for a missing file, a wrong password, and a file without
  // table DataSet (an empty file among them). A failed open writes nothing to the file.
  bool Open();
  // Closes the result set, then the connection. Always true.
  bool Close();
  bool IsOpen() const { return connection_ != nullptr; }
  // Changes to the open file cannot succeed: it could be opened for reading only (no write
  // permission, a read-only file system), or its folder takes no new file (the journal of a
  // change). False when nothing is open.
  bool IsReadOnly() const;
  // The full path of the open file; empty when nothing is open.
  std::u16string FilePath() const;

  // Runs one row-returning statement (UTF-8 text) and buffers all its rows, positioned on the
  // first. params bind to the statement's "?" placeholders in order; their count must match.
  bool OpenQuery(std::string_view statement);
  bool OpenQuery(std::string_view statement, const std::vector<SqlValue>& params);
  // Rows of the latest successful query; 0 when there is none.
  int32_t RecordCount() const;
  // Next row; past the last row it does nothing.
  void MoveNext();
  // Copies the current row's column (name matched without regard to ASCII case) into target
  // when it holds text; otherwise (null, a number, no such column or row) target is left as it
  // was and the answer is false.
  bool ReadText(std::string_view column, std::u16string& target);
  // record.id = 0, then the current row's integer "id" when it is not null. Always true.
  bool ReadId(RuleSet& record);

  // Runs one statement and discards any rows it gives.
  bool Execute(std::u16string_view statement);
  bool Execute(std::u16string_view statement, const std::vector<SqlValue>& params);

  std::u16string LastError() const { return lastError_; }

  // The longest wait of one statement for another connection's lock (kDefaultBusyWait).
  void SetBusyWait(std::chrono::milliseconds wait) { busyWait_ = wait; }
  std::chrono::milliseconds BusyWait() const { return busyWait_; }

 private:
  struct ResultSet {
    bool open = false;
    std::vector<std::string> columns;
    std::vector<std::vector<SqlValue>> rows;
    size_t position = 0;
  };

  bool Run(std::string_view statement, const std::vector<SqlValue>& params, bool keepRows);
  bool RunOnce(std::string_view statement, const std::vector<SqlValue>& params, bool keepRows,
               int& engineCode);
  // The engine's busy handler: true (wait a little and try the lock again) until busyDeadline_.
  static int OnBusy(void* self, int count);
  void SetEngineError();
  void SetError(uint32_t code, std::u16string_view description);
  const SqlValue* CurrentValue(std::string_view column);

  bool objectsCreated_ = false;
  ResultSet recordset_;
  sqlite3* connection_ = nullptr;
  std::u16string connectionString_;
  std::u16string lastError_;
  std::chrono::milliseconds busyWait_ = kDefaultBusyWait;
  // The end of the current statement's waits for locks.
  std::chrono::steady_clock::time_point busyDeadline_;
};

}  // namespace tarnwick
