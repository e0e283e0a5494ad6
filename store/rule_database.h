#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract/rule_set.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick {

inline constexpr char16_t kRuleDatabaseFileName[] = u"config.nrk";
// The key of the rule database that comes with the program (tarnwick.ini may name another).
inline constexpr char16_t kDefaultDatabasePassword[] = u"hmx";
// What the user is told when the rule database cannot be opened.
inline constexpr char16_t kOpenDatabaseFailed[] = u"打开数据库失败";

// The error text of the rule database: "ADO 错误：0x%8x，%s" with the code in lower-case hex,
// space-padded to eight places. An empty description is replaced by the engine's text for code.
std::u16string FormatAdoError(uint32_t code, std::u16string_view description);

// The rule sets of table DataSet in an SQLCipher (encrypted SQLite) file: id, name and the eight
// keyword texts of each, stored as the user typed them. Every failure is answered as a result
// (false, nothing, an empty list) and leaves its text in LastError(); nothing throws; the key
// never appears in an error text. Not thread-safe: one thread (the GUI thread in the window)
// makes every call.
//
// Other processes (a second window, tarnwick-cli runs) may use the same file at once: each
// statement, the first read at Open (where the key is checked and the schema read) included,
// waits while another connection holds the lock it needs, and is made again when the engine
// gives up on the lock at once (to avoid a deadlock), for at most BusyWait() in all; only then
// does it fail with "database is locked". A statement that failed on a lock has changed nothing.
class RuleDatabase {
 public:
  // What Open answers: ok, or the error text (also kept as LastError()).
  struct OpenResult {
    bool ok = false;
    std::u16string error;
    explicit operator bool() const { return ok; }
  };

  // The rows one List() reads are limited to this many bytes of text.
  static constexpr size_t kMaxListBytes = 64u << 20;
  // How long one statement waits for the locks of other connections.
  static constexpr std::chrono::milliseconds kDefaultBusyWait{10000};

  RuleDatabase() = default;
  ~RuleDatabase();
  RuleDatabase(const RuleDatabase&) = delete;
  RuleDatabase& operator=(const RuleDatabase&) = delete;

  // Closes what is open, then opens file for reading and writing with key; never creates it.
  // Fails for a missing file, a wrong key, and a file without table DataSet (an empty file
  // among them). A failed open writes nothing to the file and leaves nothing open. The key is
  // only copied to hand it to the engine, and that copy is zeroed.
  OpenResult Open(std::u16string_view file, std::u16string_view key);
  void Close();
  bool IsOpen() const { return connection_ != nullptr; }
  // Changes to the open file cannot succeed: it could be opened for reading only (no write
  // permission, a read-only file system), or its folder takes no new file (the journal of a
  // change). False when nothing is open.
  bool IsReadOnly() const;
  // The full path of the open file; empty when nothing is open.
  std::u16string FilePath() const;

  // Every rule set, in ascending id (the order they were added). A null or non-text column reads
  // as empty text. A row whose id is no integer that fits RuleSet::id is left out: nothing
  // could name it. Empty when the read fails.
  std::vector<RuleSet> List();
  // The rule set id, or nothing when there is none (or the read fails).
  std::optional<RuleSet> Find(int32_t id);
  // What `--type` names: the rule set (the first in List's order) whose name is exactly text,
  // else, when text is a decimal number below 2^32, the one with that id (taken as the 32 bits of
  // RuleSet::id). Nothing when there is neither.
  std::optional<RuleSet> FindByNameOrId(std::u16string_view text);

  // Adds record's name and eight keyword texts as a new row (record.id is not used). The
  // database gives it an id larger than all earlier ones, answered here; a new id that would not
  // fit RuleSet::id is refused, and the file stays as it was.
  std::optional<int32_t> Add(const RuleSet& record);
  // Sets the eight keyword texts of the row record.id; its name is kept. True as well when no row
  // has that id (nothing is changed then).
  bool Update(const RuleSet& record);
  // Deletes the row id; true as well when there is none.
  bool Remove(int32_t id);

  // Gives a rule database made before the automatic rule set was shipped (its user_version is
  // below 1) that rule set, as the first of the type list: AutomaticRuleSet() with id 0, or
  // with an id below every other when a row has 0 already; no row is added when one is the
  // automatic rule set already. Then the user_version is set to 1, so that a user who deletes
  // it later keeps it deleted. One transaction; other processes may do the same at once. True
  // when the database has been brought up to date (or was already); false, with LastError(),
  // when nothing could be written (a read-only file among them), and the file is as it was.
  bool AddAutomaticRuleSet();

  // The text of the latest failure; empty before the first.
  const std::u16string& LastError() const { return lastError_; }

  // The longest wait of one statement for another connection's lock (kDefaultBusyWait).
  void SetBusyWait(std::chrono::milliseconds wait) { busyWait_ = wait; }
  std::chrono::milliseconds BusyWait() const { return busyWait_; }

 private:
  // A value bound to one "?" of a statement.
  using Param = std::variant<int64_t, std::u16string_view>;
  // Called for each row of a statement; false stops the run (with the error already set).
  using RowReader = std::function<bool(sqlite3_stmt*)>;

  bool OpenConnection(std::u16string_view file, std::u16string_view key);
  // Reads the rows of sql (a SELECT * of DataSet) into rows, each column found by its name.
  bool Select(const char* sql, const std::vector<Param>& params, std::vector<RuleSet>& rows);
  // Ends the open transaction without its changes, keeping LastError() as it was.
  void RollBack();
  // Runs one of this class's statements with params bound to its "?" in order, and waits for
  // the locks of other connections as the class comment says; restart is called before the
  // statement is made again.
  bool Run(const char* sql, const std::vector<Param>& params, const RowReader& row = {},
           const std::function<void()>& restart = {});
  bool RunOnce(const char* sql, const std::vector<Param>& params, const RowReader& row,
               int& engineCode);
  // The engine's busy handler: true (wait a little and try the lock again) until busyDeadline_.
  static int OnBusy(void* self, int count);
  void SetEngineError();
  void SetError(uint32_t code, std::u16string_view description);

  sqlite3* connection_ = nullptr;
  std::u16string lastError_;
  std::chrono::milliseconds busyWait_ = kDefaultBusyWait;
  // The end of the current statement's waits for locks.
  std::chrono::steady_clock::time_point busyDeadline_;
};

}  // namespace tarnwick
