/*
 * Runs AdoDatabase on real encrypted files in temporary folders and checks what a caller sees:
 * return values, error text, row counts and the bytes left on disk. A test builds its file with
 * MakeDatabase, then goes through CreateObjects, SetConnection and Open, in that order, before it
 * queries or changes anything. OpenQuery holds one current result that RecordCount, ReadText,
 * ReadId and MoveNext share, so a new query or a new open replaces what they see. AdoDatabaseRows
 * hands its tests an open database with a two-row table, and the lock test sets a second
 * connection against it.
 */
#include "store/ado_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/store/test_databases.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::MakeDatabase;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr char kPassword[] = "s3cret-Pw";

// Names only, without going into subfolders. Compared before and after a failed open, the set
// reveals a journal or other side file left next to the database.
std::set<std::string> FolderEntries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Goes through the whole sequence an open needs. A failed CreateObjects is recorded but does not
// stop the helper, and the result of Open is handed back unchecked because some callers expect
// false.
bool OpenFile(AdoDatabase& db, const std::filesystem::path& file,
              const std::string& password = kPassword) {
  EXPECT_TRUE(db.CreateObjects());
  db.SetConnection(AdoDatabase::kProvider, FromUtf8(file.string()), FromUtf8(password));
  return db.Open();
}

TEST(AdoDatabase, ConnectionTextHasTheFourPartsInOrder) {
  AdoDatabase db;
  // The path need not exist, since no connection is made here. The user part is not an argument:
  // it is fixed text between the provider and the path.
  EXPECT_TRUE(db.SetConnection(u"SQLCipher", u"/data/config.nrk", u"hmx"));
  EXPECT_EQ(ToUtf8(db.ConnectionString()),
            "Provider=SQLCipher;User ID=Admin;Data Source=/data/config.nrk;"
            "Jet OLEDB:DataBase Password=hmx;");
}

TEST(AdoDatabase, EverythingFailsQuietlyBeforeOpen) {
  AdoDatabase db;
  EXPECT_EQ(db.RecordCount(), 0);
  // Asking for the count without a result gives 0 and is not an error, so the text stays empty
  // until a call really fails.
  EXPECT_TRUE(db.LastError().empty());
  EXPECT_FALSE(db.OpenQuery("SELECT 1"));
  EXPECT_TRUE(db.LastError().starts_with(u"ADO 错误：0x"));
  EXPECT_EQ(db.RecordCount(), 0);
  EXPECT_FALSE(db.Execute(u"DELETE FROM DataSet"));
  // Starts with a value so that a failed read that cleared or overwrote the caller's text would
  // show.
  std::u16string target = u"kept";
  EXPECT_FALSE(db.ReadText("name", target));
  EXPECT_EQ(target, u"kept");
  // MoveNext without rows must simply return, and Close counts as success with nothing open, so
  // cleanup code need not check the state first.
  db.MoveNext();
  EXPECT_TRUE(db.Close());
}

TEST(AdoDatabase, OpenNeedsTheObjectsAndTheSqlCipherProvider) {
  TempDir dir;
  const auto file = dir.path() / "config.nrk";
  MakeDatabase(file, kPassword, test::kRuleSchema);

  AdoDatabase db;
  db.SetConnection(AdoDatabase::kProvider, FromUtf8(file.string()), FromUtf8(kPassword));
  // File, key and provider are right; the open fails because CreateObjects has not been called
  // yet.
  EXPECT_FALSE(db.Open());
  EXPECT_TRUE(db.LastError().starts_with(u"ADO 错误：0x"));

  ASSERT_TRUE(db.CreateObjects());
  db.SetConnection(u"Microsoft.Jet.OLEDB.4.0", FromUtf8(file.string()), FromUtf8(kPassword));
  EXPECT_FALSE(db.Open());
  EXPECT_FALSE(db.IsOpen());

  // The same object opens once the provider is right: the two failures left no lasting state, and
  // CreateObjects need not be repeated.
  db.SetConnection(AdoDatabase::kProvider, FromUtf8(file.string()), FromUtf8(kPassword));
  EXPECT_TRUE(db.Open()) << ToUtf8(db.LastError());
}

// Each bad file is reported, left byte for byte as it was, and nothing is created beside it.
TEST(AdoDatabase, FailedOpenReportsAndNeverWrites) {
  // The label also selects how the file is prepared in the chain below, so a new case needs its
  // own branch there; "missing" has none because it makes no file.
  struct Case {
    const char* what;
    const char* errorPrefix;  // "" when the engine's code may vary
  };
  // Codes are lower-case hex padded with spaces to eight places: e is 14, SQLite's code for a file
  // it cannot open, and 1a is 26, its code for a file that is not a database.
  const Case cases[] = {
      {"missing", "ADO 错误：0x       e，"},
      {"wrong key", "ADO 错误：0x      1a，"},
      {"empty", "ADO 错误：0x       1，no such table: DataSet"},
      {"corrupt", ""},
      {"truncated", ""},
      {"not encrypted", "ADO 错误：0x      1a，"},
      {"no DataSet table", "ADO 错误：0x       1，no such table: DataSet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto file = dir.path() / "config.nrk";
    const std::string what = c.what;
    if (what == "wrong key") {
      MakeDatabase(file, "other", test::kRuleSchema);
    } else if (what == "empty") {
      // SQLite takes a zero-length file for an empty database, so the key is not refused and the
      // failure comes from the missing table instead.
      WriteFileBytes(file, "");
    } else if (what == "corrupt") {
      std::string bytes(4096, '\0');
      for (size_t i = 0; i < bytes.size(); ++i) {
        // A fixed pattern keeps a failure repeatable: the first bytes are 7, 138 and 18, the last
        // from 269 % 251.
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
      }
      WriteFileBytes(file, bytes);
    } else if (what == "truncated") {
      MakeDatabase(file, kPassword, test::kRuleSchema);
      WriteFileBytes(file, ReadFileBytes(file).substr(0, 512));
    } else if (what == "not encrypted") {
      MakeDatabase(file, "", test::kRuleSchema);
      // Proves that the file has the plain SQLite header; otherwise this case would only repeat
      // the wrong key.
      ASSERT_TRUE(ReadFileBytes(file).starts_with("SQLite format 3"));
    } else if (what == "no DataSet table") {
      MakeDatabase(file, kPassword, "CREATE TABLE Other (x TEXT);");
    }
    // Recorded before the open, because SQLite by default creates a file that is missing.
    const bool existed = std::filesystem::exists(file);
    const std::string before = existed ? ReadFileBytes(file) : "";
    const auto entriesBefore = FolderEntries(dir.path());

    AdoDatabase db;
    EXPECT_FALSE(OpenFile(db, file));
    EXPECT_FALSE(db.IsOpen());
    const std::string error = ToUtf8(db.LastError());
    EXPECT_TRUE(error.starts_with("ADO 错误：0x")) << error;
    EXPECT_TRUE(error.starts_with(c.errorPrefix)) << error;
    // The connection text contains the password, so an error message that quoted it would give the
    // password away.
    EXPECT_EQ(error.find(kPassword), std::string::npos) << error;

    EXPECT_EQ(std::filesystem::exists(file), existed);
    if (existed) {
      EXPECT_EQ(ReadFileBytes(file), before);
    }
    EXPECT_EQ(FolderEntries(dir.path()), entriesBefore);
    // The object stays usable and every later query fails.
    EXPECT_FALSE(db.OpenQuery("SELECT * FROM DataSet"));
    EXPECT_EQ(db.RecordCount(), 0);
  }
}

TEST(AdoDatabase, OpensWithQuotesAndSemicolonsInPasswordAndPath) {
  TempDir dir;
  // A semicolon separates the parts of the connection text and a quote ends an SQL literal, so
  // either could cut the path or the password short if it were pasted in raw.
  std::filesystem::create_directory(dir.path() / "a;b'c");
  const auto file = dir.path() / "a;b'c" / "config.nrk";
  const std::string password = "pa'ss;word\"--";
  MakeDatabase(file, password, test::kRuleSchema);

  AdoDatabase db;
  EXPECT_TRUE(OpenFile(db, file, password)) << ToUtf8(db.LastError());
  AdoDatabase other;
  // This is what remains of the password when it is cut at its first quote; it must not open the
  // file.
  EXPECT_FALSE(OpenFile(other, file, "pa"));
}

// Each test starts from a fresh file. The columns of Mixed have no declared type, so SQLite keeps
// every value in the kind it was inserted as: row one has a null id, a text, an integer and a
// real, row two has id 12 and a non-ASCII text.
class AdoDatabaseRows : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDatabase(file_, kPassword,
                 std::string(test::kRuleSchema) +
                     "CREATE TABLE Mixed (id, t, n, r, z);"
                     "INSERT INTO Mixed VALUES (NULL, 'first', 5, 1.5, NULL);"
                     "INSERT INTO Mixed VALUES (12, '第二', NULL, NULL, NULL);");
    ASSERT_TRUE(OpenFile(db_, file_)) << ToUtf8(db_.LastError());
  }

  // Members are built in this order and destroyed in reverse: the path needs the folder, and the
  // connection is gone before the folder object is.
  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "config.nrk";
  AdoDatabase db_;
};

TEST_F(AdoDatabaseRows, ReadsTextOnlyAndIdsOnlyWhenNotNull) {
  ASSERT_TRUE(db_.OpenQuery("SELECT * FROM Mixed ORDER BY rowid"));
  ASSERT_EQ(db_.RecordCount(), 2);

  std::u16string target = u"kept";
  EXPECT_TRUE(db_.ReadText("t", target));
  EXPECT_EQ(target, u"first");
  // Column names match without regard to case.
  EXPECT_TRUE(db_.ReadText("T", target));
  // Integers, reals and nulls are not turned into text, and an unknown column is treated the same
  // way: false, with the target untouched.
  for (const char* column : {"n", "r", "z", "missing"}) {
    target = u"kept";
    EXPECT_FALSE(db_.ReadText(column, target)) << column;
    EXPECT_EQ(target, u"kept") << column;
  }
  RuleSet record;
  // ReadId succeeds on a null id and gives 0; starting from 99 shows that the 0 was written.
  record.id = 99;
  EXPECT_TRUE(db_.ReadId(record));
  EXPECT_EQ(record.id, 0);

  db_.MoveNext();
  EXPECT_TRUE(db_.ReadText("t", target));
  EXPECT_EQ(target, u"第二");
  EXPECT_TRUE(db_.ReadId(record));
  EXPECT_EQ(record.id, 12);

  // The first step leaves the last row and the second must do no harm. Past the end ReadText
  // fails, but ReadId still returns true with 0, so its result cannot tell a caller that the rows
  // have run out.
  db_.MoveNext();
  db_.MoveNext();
  target = u"kept";
  EXPECT_FALSE(db_.ReadText("t", target));
  EXPECT_EQ(target, u"kept");
  EXPECT_TRUE(db_.ReadId(record));
  EXPECT_EQ(record.id, 0);
}

TEST_F(AdoDatabaseRows, FailedQueryDropsThePreviousRows) {
  ASSERT_TRUE(db_.OpenQuery("SELECT * FROM Mixed"));
  ASSERT_EQ(db_.RecordCount(), 2);
  // If the two earlier rows stayed, a caller that ignored the result would read them as the answer
  // to the new query.
  EXPECT_FALSE(db_.OpenQuery("SELECT * FROM Nope"));
  EXPECT_EQ(ToUtf8(db_.LastError()), "ADO 错误：0x       1，no such table: Nope");
  EXPECT_EQ(db_.RecordCount(), 0);
}

TEST_F(AdoDatabaseRows, EngineErrorsCarryTheExtendedCode) {
  ASSERT_TRUE(db_.Execute(u"INSERT INTO DataSet (id, name) VALUES (1, 'a')"));
  EXPECT_FALSE(db_.Execute(u"INSERT INTO DataSet (id, name) VALUES (1, 'b')"));
  // Hex 613 is 1555, SQLite's extended code for a primary key conflict; its low byte, hex 13, is
  // 19, the plain constraint code.
  EXPECT_EQ(ToUtf8(db_.LastError()), "ADO 错误：0x     613，UNIQUE constraint failed: DataSet.id");
}

TEST_F(AdoDatabaseRows, TextsAreBoundAndOneStatementRunsPerCall) {
  const std::u16string hostile = u"x'); DROP TABLE Mixed; --";
  ASSERT_TRUE(db_.Execute(u"INSERT INTO Mixed (id, t) VALUES (?, ?)", {int64_t{3}, hostile}))
      << ToUtf8(db_.LastError());
  ASSERT_TRUE(db_.OpenQuery("SELECT t FROM Mixed WHERE id = ?", {int64_t{3}}));
  ASSERT_EQ(db_.RecordCount(), 1);
  std::u16string target;
  EXPECT_TRUE(db_.ReadText("t", target));
  EXPECT_EQ(target, hostile);

  // The whole call is refused, not just its second statement: row 3 is still counted below, so the
  // leading DELETE did not run either.
  EXPECT_FALSE(db_.Execute(u"DELETE FROM Mixed WHERE id = 3; DROP TABLE Mixed"));
  EXPECT_FALSE(db_.OpenQuery("SELECT 1; DROP TABLE Mixed"));
  // Too few and too many values both fail; SQLite itself would take an unbound ? as null.
  EXPECT_FALSE(db_.Execute(u"DELETE FROM Mixed WHERE id = ?", {}));
  EXPECT_FALSE(db_.Execute(u"DELETE FROM Mixed WHERE id = ?", {int64_t{3}, int64_t{4}}));
  EXPECT_FALSE(db_.Execute(u""));
  ASSERT_TRUE(db_.OpenQuery("SELECT * FROM Mixed"));
  EXPECT_EQ(db_.RecordCount(), 3);

  // After the semicolon, blanks and a comment are accepted because they hold no further statement.
  EXPECT_TRUE(db_.Execute(u"DELETE FROM Mixed WHERE id = 3;  -- trailing comment\n"));
  ASSERT_TRUE(db_.OpenQuery("SELECT * FROM Mixed"));
  EXPECT_EQ(db_.RecordCount(), 2);
}

TEST(AdoDatabase, SecondOpenClosesTheFirst) {
  TempDir dir;
  const auto first = dir.path() / "first.nrk";
  const auto second = dir.path() / "second.nrk";
  // One row here against two in the second file, so the count tells which file is open.
  MakeDatabase(first, kPassword,
               std::string(test::kRuleSchema) + "INSERT INTO DataSet (name) VALUES ('A');");
  MakeDatabase(second, kPassword,
               std::string(test::kRuleSchema) +
                   "INSERT INTO DataSet (name) VALUES ('B');INSERT INTO DataSet (name) VALUES "
                   "('C');");

  AdoDatabase db;
  ASSERT_TRUE(OpenFile(db, first));
  ASSERT_TRUE(db.OpenQuery("SELECT * FROM DataSet"));
  EXPECT_EQ(db.RecordCount(), 1);

  db.SetConnection(AdoDatabase::kProvider, FromUtf8(second.string()), FromUtf8(kPassword));
  ASSERT_TRUE(db.Open());
  // Open was called without Close, and the old connection's result went with it: 0 until the next
  // query.
  EXPECT_EQ(db.RecordCount(), 0);
  ASSERT_TRUE(db.OpenQuery("SELECT * FROM DataSet"));
  EXPECT_EQ(db.RecordCount(), 2);

  // A failed second open leaves nothing open, not the earlier connection.
  db.SetConnection(AdoDatabase::kProvider, FromUtf8((dir.path() / "missing.nrk").string()),
                   FromUtf8(kPassword));
  EXPECT_FALSE(db.Open());
  EXPECT_EQ(db.RecordCount(), 0);
  EXPECT_FALSE(db.OpenQuery("SELECT * FROM DataSet"));
}

// Another connection's lock (another process, in the program) is waited for: the first read at
// Open, a query and a change each go on once it is released, and fail with the engine's text
// only when it is held longer than BusyWait().
TEST_F(AdoDatabaseRows, StatementsWaitForAnotherConnectionsLock) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  // Must stay below the wait db_ starts with, or the three cases would fail like the last part of
  // the test.
  constexpr milliseconds kHeld{300};
  struct Case {
    const char* what;
    bool (*run)(AdoDatabase& db);
  };
  const Case cases[] = {
      {"open", [](AdoDatabase& db) { return db.Open(); }},
      {"query", [](AdoDatabase& db) { return db.OpenQuery("SELECT * FROM Mixed"); }},
      {"change",
       [](AdoDatabase& db) { return db.Execute(u"INSERT INTO Mixed (t) VALUES ('waited')"); }},
  };
  for (const Case& c : cases) {
    AdoDatabase other;
    ASSERT_TRUE(OpenFile(other, file_)) << c.what;
    ASSERT_TRUE(db_.Open()) << c.what;
    // For this case the open itself has to meet the lock; the others are connected beforehand so
    // that just their own statement waits.
    if (std::string_view(c.what) == "open") {
      db_.Close();
    }
    // Outside WAL mode an exclusive transaction keeps readers out too, so even the query has to
    // wait.
    ASSERT_TRUE(other.Execute(u"BEGIN EXCLUSIVE")) << ToUtf8(other.LastError());
    ASSERT_TRUE(other.Execute(u"INSERT INTO Mixed (t) VALUES ('held')"));
    // Taken before the thread starts, so the measured time covers its whole sleep.
    const Clock::time_point start = Clock::now();
    std::thread release([&other, kHeld] {
      std::this_thread::sleep_for(kHeld);
      other.Execute(u"COMMIT");
    });
    const bool ran = c.run(db_);
    const milliseconds waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    // Joined before the checks and before other, which the thread uses by reference, is destroyed.
    release.join();
    EXPECT_TRUE(ran) << c.what << ": " << ToUtf8(db_.LastError());
    // With 50 ms of slack for timers, at least 250 ms must have passed.
    EXPECT_GE(waited.count(), kHeld.count() - 50) << c.what;
  }
  ASSERT_TRUE(db_.OpenQuery("SELECT * FROM Mixed WHERE t = 'held'"));
  // Three rounds committed one held row each, while the change ran once and was not repeated by
  // the waiting.
  EXPECT_EQ(db_.RecordCount(), 3);
  ASSERT_TRUE(db_.OpenQuery("SELECT * FROM Mixed WHERE t = 'waited'"));
  EXPECT_EQ(db_.RecordCount(), 1);

  // A lock held past the wait: the change fails with the engine's text and did nothing.
  AdoDatabase other;
  ASSERT_TRUE(OpenFile(other, file_));
  ASSERT_TRUE(other.Execute(u"BEGIN EXCLUSIVE"));
  // Takes effect on the connection already open. Nothing releases the lock during the call, so the
  // full 200 ms run out.
  db_.SetBusyWait(milliseconds(200));
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(db_.Execute(u"INSERT INTO Mixed (t) VALUES ('late')"));
  EXPECT_GE(Clock::now() - start, milliseconds(200));
  EXPECT_EQ(ToUtf8(db_.LastError()), "ADO 错误：0x       5，database is locked");
  // Releases the lock first, or the count below would fail for the same reason as the insert.
  ASSERT_TRUE(other.Execute(u"ROLLBACK"));
  ASSERT_TRUE(db_.OpenQuery("SELECT * FROM Mixed WHERE t = 'late'"));
  EXPECT_EQ(db_.RecordCount(), 0);
}

}  // namespace
}  // namespace tarnwick
