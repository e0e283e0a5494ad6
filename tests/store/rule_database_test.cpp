/*
 * Tests how RuleDatabase keeps RuleSet records in the DataSet table of an encrypted file: what
 * calls return, what error text they leave and which bytes end up on disk. MakeDatabase builds a
 * file from plain SQL; the tests then open it, change it through Add, Update and Remove, and read
 * it back through List and Find, with Keep turning records into values that can be compared and
 * printed. RawConnection acts as a second user of the same file, to read stored bytes, alter rows
 * from outside or hold a lock. Several tests of failing calls compare the file before and after.
 */
#include "store/rule_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/raw_connection.h"
#include "tests/store/test_databases.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::MakeDatabase;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Also searched for in the error texts, which must not contain it.
constexpr char kPassword[] = "s3cret-Pw";

// The fields the database keeps, for comparing records.
struct Stored {
  int32_t id;
  // Held as UTF-8 so that a failed comparison can be printed readably.
  std::string name, kstart, kend, kinclude, kexclude, kold, knew, htmlstart, htmlend;
  bool operator==(const Stored&) const = default;
};

// The order must follow the fields of Stored: all nine texts have the same type, so the compiler
// would not notice two that were swapped.
Stored Keep(const RuleSet& r) {
  return {r.id,
          ToUtf8(r.name),
          ToUtf8(r.kstart),
          ToUtf8(r.kend),
          ToUtf8(r.kinclude),
          ToUtf8(r.kexclude),
          ToUtf8(r.kold),
          ToUtf8(r.knew),
          ToUtf8(r.htmlstart),
          ToUtf8(r.htmlend)};
}

// GoogleTest prints both sides of a failed comparison with this; the brackets make empty texts and
// blanks at the ends visible.
std::ostream& operator<<(std::ostream& out, const Stored& s) {
  return out << s.id << " [" << s.name << "] [" << s.kstart << "] [" << s.kend << "] ["
             << s.kinclude << "] [" << s.kexclude << "] [" << s.kold << "] [" << s.knew << "] ["
             << s.htmlstart << "] [" << s.htmlend << "]";
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<int32_t> Ids(const std::vector<RuleSet>& list) {
  std::vector<int32_t> ids;
  for (const RuleSet& r : list) {
    ids.push_back(r.id);
  }
  return ids;
}

// Looks at the folder's own entries, not below them. A difference after a failed open means that a
// database or a journal was created there.
std::set<std::string> FolderEntries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Passes the whole OpenResult on, because it works as a bool and also carries the error text.
RuleDatabase::OpenResult OpenFile(RuleDatabase& db, const std::filesystem::path& file,
                                  const std::string& password = kPassword) {
  return db.Open(FromUtf8(file.string()), FromUtf8(password));
}

TEST(AdoErrorText, CodeInSpacePaddedHexThenDescription) {
  struct Case {
    // Unsigned, since a code such as 0x80004005 is larger than a signed 32-bit number can hold.
    uint32_t code;
    std::u16string description;
    std::u16string expected;
  };
  // The code fills eight places: 0x613 gets five spaces in front, 0x80004005 none. With an empty
  // description the low byte picks the text, so 0x20a, whose low byte is 10, reads as a disk I/O
  // error while the full code is still shown.
  const Case cases[] = {
      {1, u"no such table: X", u"ADO 错误：0x       1，no such table: X"},
      {0x80004005, u"未指定的错误", u"ADO 错误：0x80004005，未指定的错误"},
      {0x613, u"UNIQUE constraint failed", u"ADO 错误：0x     613，UNIQUE constraint failed"},
      // No description: the engine's text for the (primary) code stands in.
      {26, u"", u"ADO 错误：0x      1a，file is encrypted or is not a database"},
      {0x20a, u"", u"ADO 错误：0x     20a，disk I/O error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(FormatAdoError(c.code, c.description)), ToUtf8(c.expected)) << c.code;
  }
}

TEST(RuleDatabase, EverythingFailsBeforeOpen) {
  RuleDatabase db;
  EXPECT_TRUE(db.LastError().empty());
  EXPECT_FALSE(db.IsOpen());
  EXPECT_FALSE(db.IsReadOnly());
  EXPECT_EQ(db.FilePath(), u"");

  // An empty table would give the same empty list, so the failure has to show in LastError.
  EXPECT_TRUE(db.List().empty());
  EXPECT_TRUE(db.LastError().starts_with(u"ADO 错误：0x")) << ToUtf8(db.LastError());
  RuleSet record;
  record.name = u"n";
  // Each call is reduced to a bool so that one loop can check different result types.
  const std::pair<const char*, std::function<bool()>> calls[] = {
      {"find", [&db] { return db.Find(1).has_value(); }},
      {"find by name", [&db] { return db.FindByNameOrId(u"1").has_value(); }},
      {"add", [&] { return db.Add(record).has_value(); }},
      {"update", [&] { return db.Update(record); }},
      {"remove", [&db] { return db.Remove(1); }},
  };
  for (const auto& [what, call] : calls) {
    EXPECT_FALSE(call()) << what;
    EXPECT_TRUE(db.LastError().starts_with(u"ADO 错误：0x")) << what;
  }
  // Closing a database that was not opened must simply return.
  db.Close();
}

// Each file that cannot be used is reported, left byte for byte as it was, and nothing is
// created beside it; the database stays usable for another open.
TEST(RuleDatabase, FailedOpenReportsAndNeverWrites) {
  // The good file has a folder of its own, so opening it at the end of a case cannot disturb the
  // folder whose entries are compared.
  TempDir made;
  const auto good = made.path() / "good.nrk";
  MakeDatabase(good, kPassword,
               std::string(test::kRuleSchema) + "INSERT INTO DataSet (name) VALUES ('a');");
  const std::string goodBytes = ReadFileBytes(good);
  std::string damaged = goodBytes;
  // Leaves the first 100 bytes alone and changes every seventh byte from there on. XOR with a
  // value other than zero always changes the byte, so the damage does not depend on what the
  // encrypted file happens to hold.
  for (size_t i = 100; i < damaged.size(); i += 7) {
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  }
  std::string corrupt(4096, '\0');
  for (size_t i = 0; i < corrupt.size(); ++i) {
    corrupt[i] = static_cast<char>((i * 131 + 7) % 251);
  }
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;  // nothing: no file at all
    const char* errorPrefix;                                 // "" when the engine's code may vary
  };
  // The returned function keeps its own copy of the content; a reference to the parameter would
  // dangle once the outer call has returned.
  const auto bytes = [](std::string content) {
    return [content](const std::filesystem::path& file) { WriteFileBytes(file, content); };
  };
  // The empty file fails differently from the unreadable ones: SQLite takes zero bytes for an
  // empty database, so the key passes and the missing table is reported with code 1. A wrong key
  // and a plain file both give hex 1a, which is 26, because neither decrypts to a database.
  const Case cases[] = {
      {"missing", nullptr, "ADO 错误：0x       e，"},
      {"wrong key", [](const auto& file) { MakeDatabase(file, "other", test::kRuleSchema); },
       "ADO 错误：0x      1a，"},
      {"empty", bytes(""), "ADO 错误：0x       1，no such table: DataSet"},
      {"corrupt", bytes(corrupt), ""},
      {"damaged", bytes(damaged), ""},
      {"truncated", bytes(goodBytes.substr(0, goodBytes.size() / 2)), ""},
      {"cut to one page", bytes(goodBytes.substr(0, 1024)), ""},
      {"cut to 512 bytes", bytes(goodBytes.substr(0, 512)), ""},
      {"not encrypted",
       [](const auto& file) {
         MakeDatabase(file, "", test::kRuleSchema);
         // Makes sure the file really is plain, or the case would prove nothing new. A fatal
         // assertion is allowed here because the lambda returns void; it leaves the lambda, not
         // the test.
         ASSERT_TRUE(ReadFileBytes(file).starts_with("SQLite format 3"));
       },
       "ADO 错误：0x      1a，"},
      {"no DataSet table",
       [](const auto& file) { MakeDatabase(file, kPassword, "CREATE TABLE Other (x TEXT);"); },
       "ADO 错误：0x       1，no such table: DataSet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto file = dir.path() / "config.nrk";
    // An empty std::function tests as false, which is how the missing file is left unmade.
    if (c.make) {
      c.make(file);
    }
    const bool existed = std::filesystem::exists(file);
    const std::string before = existed ? ReadFileBytes(file) : "";
    // Taken after the file is prepared, so that only changes made by the open count.
    const auto entriesBefore = FolderEntries(dir.path());

    RuleDatabase db;
    const RuleDatabase::OpenResult opened = OpenFile(db, file);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(db.IsOpen());
    const std::string error = ToUtf8(opened.error);
    // The same text is given twice, in the result and in LastError, so a caller may use either.
    EXPECT_EQ(db.LastError(), opened.error);
    EXPECT_TRUE(error.starts_with("ADO 错误：0x")) << error;
    EXPECT_TRUE(error.starts_with(c.errorPrefix)) << error;
    EXPECT_EQ(error.find(kPassword), std::string::npos) << error;

    EXPECT_EQ(std::filesystem::exists(file), existed);
    if (existed) {
      EXPECT_EQ(ReadFileBytes(file), before);
    }
    EXPECT_EQ(FolderEntries(dir.path()), entriesBefore);
    // Every later call fails, and the object opens a good file.
    EXPECT_TRUE(db.List().empty());
    EXPECT_FALSE(db.Add(RuleSet{}));
    // Compared again because a write on a database that failed to open must not create anything
    // either.
    EXPECT_EQ(FolderEntries(dir.path()), entriesBefore);
    // Uses the very object that has just failed, which shows that the failure left no state in the
    // way of a later open.
    EXPECT_TRUE(OpenFile(db, good)) << ToUtf8(db.LastError());
    EXPECT_EQ(db.List().size(), 1u);
  }
  // By now the good file has been opened and listed once per case, so this also shows that reading
  // does not rewrite it.
  EXPECT_EQ(ReadFileBytes(good), goodBytes);
}

TEST(RuleDatabase, OpensWithQuotesAndSemicolonsInPasswordAndPath) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "a;b'c");
  const auto file = dir.path() / "a;b'c" / "config.nrk";
  // Holds both kinds of quote, a semicolon and an SQL comment mark, which would break a statement
  // or a connection text that was put together without quoting.
  const std::string password = "pa'ss;word\"--";
  MakeDatabase(file, password, test::kRuleSchema);

  RuleDatabase db;
  EXPECT_TRUE(OpenFile(db, file, password)) << ToUtf8(db.LastError());
  // The path comes back exactly as it was given, with no quoting left in it.
  EXPECT_EQ(db.FilePath(), FromUtf8(file.string()));
  RuleDatabase other;
  EXPECT_FALSE(OpenFile(other, file, "pa"));
}

TEST(RuleDatabase, SecondOpenClosesTheFirst) {
  TempDir dir;
  const auto first = dir.path() / "first.nrk";
  const auto second = dir.path() / "second.nrk";
  // The files differ in their number of rows, one and two, so the size of the list tells which one
  // is open.
  MakeDatabase(first, kPassword,
               std::string(test::kRuleSchema) + "INSERT INTO DataSet (name) VALUES ('A');");
  MakeDatabase(second, kPassword,
               std::string(test::kRuleSchema) +
                   "INSERT INTO DataSet (name) VALUES ('B');INSERT INTO DataSet (name) VALUES "
                   "('C');");

  RuleDatabase db;
  ASSERT_TRUE(OpenFile(db, first));
  EXPECT_EQ(db.List().size(), 1u);
  ASSERT_TRUE(OpenFile(db, second));
  EXPECT_EQ(db.List().size(), 2u);

  // A failed second open leaves nothing open, not the earlier connection.
  EXPECT_FALSE(OpenFile(db, dir.path() / "missing.nrk"));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_TRUE(db.List().empty());
}

// Prepares a file with rows 5, 2 and 9 but leaves opening to each test, because some of them build
// another file in its place first.
class RuleDatabaseTest : public ::testing::Test {
 protected:
  // Rows inserted out of id order on purpose.
  void SetUp() override {
    // The inserts name no columns, so the ten values must follow the column order of the schema.
    // Row 5 fills every column; the other two leave most of them empty.
    MakeDatabase(file_, "hmx",
                 std::string(test::kRuleSchema) +
                     "INSERT INTO DataSet VALUES (5, 'five', 'src=\"', '\"', '.jpg', 'logo', "
                     "'_s|/s/', '_b|/b/', '<body>', '</body>');"
                     "INSERT INTO DataSet VALUES (2, 'two', 'href=\"', '\"', '', '', '', '', '', "
                     "'');"
                     "INSERT INTO DataSet VALUES (9, 'nine', 'file=\"', '\"', '', '', '', '', '', "
                     "'');");
  }

  RuleDatabase::OpenResult Open(const std::u16string& password = u"hmx") {
    return db_.Open(FromUtf8(file_.string()), password);
  }

  // What a column of row id holds in the file, byte for byte.
  std::optional<std::string> StoredBytes(const char* column, int32_t id) {
    std::string error;
    std::vector<std::optional<std::string>> values;
    // Opened at the first use and kept for the rest of the test, so tests that do not look at
    // stored bytes have no second connection.
    if (!rawOpen_) {
      rawOpen_ = raw_.Open(file_, "hmx", error);
      EXPECT_TRUE(rawOpen_) << error;
    }
    // A column name cannot be bound as a value, so it becomes part of the SQL; the callers pass
    // fixed names.
    EXPECT_TRUE(raw_.Query(
        std::string("SELECT ") + column + " FROM DataSet WHERE id = " + std::to_string(id), values,
        error))
        << error;
    EXPECT_EQ(values.size(), 1u) << column << " of " << id;
    // Calling front() on an empty vector is undefined, and the check above records a failure
    // without stopping.
    return values.empty() ? std::nullopt : values.front();
  }

  // Comes first so that it is destroyed last, after both connections to the file inside it.
  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "config.nrk";
  RuleDatabase db_;
  RawConnection raw_;  // another connection, to read the bytes of the file
  bool rawOpen_ = false;
};

TEST_F(RuleDatabaseTest, ListsAllInAscendingIdAndFindsOneById) {
  const RuleDatabase::OpenResult opened = Open();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened.error.empty());

  const std::vector<RuleSet> list = db_.List();
  // The rows went in as 5, 2, 9, so this order cannot come from insertion.
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{2, 5, 9}));
  const Stored five{5,      "five",   "src=\"", "\"",     ".jpg",
                    "logo", "_s|/s/", "_b|/b/", "<body>", "</body>"};
  ASSERT_EQ(list.size(), 3u);
  // Row 5 is second by id, and it is the one with a value in each column, so a column read into
  // the wrong field would show.
  EXPECT_EQ(Keep(list[1]), five);

  const std::optional<RuleSet> one = db_.Find(5);
  ASSERT_TRUE(one);
  EXPECT_EQ(Keep(*one), five);
  EXPECT_EQ(one->range.pageUrl, u"");  // the range is never stored

  // Zero, negative ids and both ends of the range are ordinary misses, not errors that need
  // handling of their own.
  for (const int32_t missing : {0, 3, -1, INT32_MAX, INT32_MIN}) {
    EXPECT_FALSE(db_.Find(missing)) << missing;
  }
}

TEST_F(RuleDatabaseTest, AddedRuleSetGoesLastWithAFreshId) {
  ASSERT_TRUE(Open());
  // Taking the highest id away first tells a fresh id from a reused one: 2 and 5 remain, so
  // counting up from the largest row would give 6, while the check below wants more than 9.
  ASSERT_TRUE(db_.Remove(9));

  RuleSet added;
  added.id = 2;  // ignored: the database gives the id
  added.name = u"新的";
  added.kstart = u"data-src=\"";
  added.kend = u"\"";
  const std::optional<int32_t> id = db_.Add(added);
  ASSERT_TRUE(id) << ToUtf8(db_.LastError());
  const auto list = db_.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.back().id, *id);
  EXPECT_GT(*id, 9);  // larger than every earlier id, the deleted one too
  EXPECT_EQ(Keep(list.back()), (Stored{*id, "新的", "data-src=\"", "\"", "", "", "", "", "", ""}));
  // The same record is accepted twice: names need not be unique, and the id rises again.
  EXPECT_GT(*db_.Add(added), *id);
}

TEST_F(RuleDatabaseTest, UpdateChangesKeywordsButNeverTheName) {
  ASSERT_TRUE(Open());
  // Each keyword gets a letter of its own, so two columns written in the wrong order would be
  // noticed.
  RuleSet changed;
  changed.id = 2;
  changed.name = u"renamed";
  changed.kstart = u"a";
  changed.kend = u"b";
  changed.kinclude = u"c";
  changed.kexclude = u"d";
  changed.kold = u"e";
  changed.knew = u"f";
  changed.htmlstart = u"g";
  changed.htmlend = u"h";
  ASSERT_TRUE(db_.Update(changed));
  const std::optional<RuleSet> loaded = db_.Find(2);
  ASSERT_TRUE(loaded);
  // The name is still "two": Update ignores the one in the record.
  EXPECT_EQ(Keep(*loaded), (Stored{2, "two", "a", "b", "c", "d", "e", "f", "g", "h"}));

  // Missing ids (-1 is the custom entry) change nothing and still succeed.
  const auto before = db_.List();
  for (const int32_t missing : {3, -1}) {
    changed.id = missing;
    // True means that the statement ran, not that a row changed. A caller that needs to know
    // whether the rule set exists has to look it up.
    EXPECT_TRUE(db_.Update(changed)) << missing;
  }
  const auto after = db_.List();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(Keep(after[i]), Keep(before[i]));
  }
}

TEST_F(RuleDatabaseTest, RemoveDeletesOnlyThatRow) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(db_.Remove(5));
  EXPECT_EQ(Ids(db_.List()), (std::vector<int32_t>{2, 9}));
  EXPECT_FALSE(db_.Find(5));
  // Removing an id that is already gone, or was never there, counts as success, so a repeated
  // removal needs no special care.
  EXPECT_TRUE(db_.Remove(5));
  EXPECT_TRUE(db_.Remove(INT32_MAX));
  EXPECT_TRUE(db_.Remove(-1));
  EXPECT_EQ(Ids(db_.List()), (std::vector<int32_t>{2, 9}));
}

TEST(RuleDatabaseNulls, NullAndNonTextColumnsReadAsEmptyText) {
  TempDir dir;
  const auto file = dir.path() / "config.nrk";
  // Row 3 has a blob for its name and numbers in two keyword columns. SQLite turns numbers into
  // text when they go into a text column but leaves a blob a blob, which is why the two read back
  // differently.
  MakeDatabase(file, "hmx",
               std::string(test::kRuleSchema) +
                   "INSERT INTO DataSet (id) VALUES (1);"
                   "INSERT INTO DataSet (id, name, kstart) VALUES (2, 'n', 'a');"
                   "INSERT INTO DataSet (id, name, kend, knew) VALUES (3, x'6869', 7, 1.5);");
  RuleDatabase db;
  ASSERT_TRUE(db.Open(FromUtf8(file.string()), u"hmx"));
  const std::vector<RuleSet> list = db.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Keep(list[0]), (Stored{1, "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Keep(list[1]), (Stored{2, "n", "a", "", "", "", "", "", "", ""}));
  // A blob reads as empty; numbers were stored as text by the columns' type.
  EXPECT_EQ(Keep(list[2]), (Stored{3, "", "", "7", "", "", "", "1.5", "", ""}));
  // Find has to treat nulls and blobs just as List does, or the same rule set would look different
  // depending on how it was fetched.
  for (const RuleSet& expected : list) {
    const std::optional<RuleSet> found = db.Find(expected.id);
    ASSERT_TRUE(found) << expected.id;
    EXPECT_EQ(Keep(*found), Keep(expected));
  }
}

// A row whose id does not fit RuleSet::id cannot be named by the program: it is not listed or
// found (where it once read as id 0, which another row may have), and an added rule set that
// would get such an id is refused with the file left as it was.
TEST(RuleDatabaseIds, IdsThatDoNotFitAreLeftOutAndNeverGiven) {
  TempDir dir;
  const auto file = dir.path() / "config.nrk";
  // The ids sit at the edges of a 32-bit number: -2147483648 still fits and -2147483649 does not,
  // 2147483646 leaves room for one more, and 1099511627776 is 2^40.
  MakeDatabase(file, "hmx",
               std::string(test::kRuleSchema) +
                   "INSERT INTO DataSet (id, name) VALUES (0, 'zero');"
                   "INSERT INTO DataSet (id, name) VALUES (-2147483648, 'lowest');"
                   "INSERT INTO DataSet (id, name) VALUES (-2147483649, 'below');"
                   "INSERT INTO DataSet (id, name) VALUES (2147483646, 'high');"
                   "INSERT INTO DataSet (id, name) VALUES (1099511627776, 'far');");
  RuleDatabase db;
  ASSERT_TRUE(db.Open(FromUtf8(file.string()), u"hmx"));
  std::vector<std::u16string> names;
  for (const RuleSet& rule : db.List()) {
    names.push_back(rule.name);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"lowest", u"zero", u"high"}));
  EXPECT_EQ(Ids(db.List()), (std::vector<int32_t>{INT32_MIN, 0, 2147483646}));
  // The name matches exactly, yet the row is not returned, because its id could not be put into
  // the record.
  EXPECT_FALSE(db.FindByNameOrId(u"far"));
  EXPECT_FALSE(db.FindByNameOrId(u"below"));
  // No row has the name 0, so the text is taken as an id and leads to the real row 0.
  ASSERT_TRUE(db.FindByNameOrId(u"0"));
  EXPECT_EQ(db.FindByNameOrId(u"0")->name, u"zero");
  ASSERT_TRUE(db.Remove(0));

  // The next id after 2^40 does not fit: refused, the file as it was.
  const std::string before = ReadFileBytes(file);
  RuleSet record;
  record.name = u"new";
  EXPECT_FALSE(db.Add(record));
  // The code is hex: 19 is 25, SQLite's out-of-range code, and not the decimal 19 of a failed
  // constraint.
  EXPECT_EQ(ToUtf8(db.LastError()), "ADO 错误：0x      19，id is out of range");
  EXPECT_EQ(ReadFileBytes(file), before);
  // Lowest and high are left: zero was removed above, and the two rows with ids that do not fit
  // are not listed.
  EXPECT_EQ(db.List().size(), 2u);

  // Without that row the largest id is 2^31 - 2: one more fits, the one after does not.
  RawConnection raw;
  std::string error;
  ASSERT_TRUE(raw.Open(file, "hmx", error)) << error;
  // Deleting the far row is not enough, because sqlite_sequence remembers the largest id ever
  // given. Set back to 2147483646, it makes the next id 2147483647, which is INT32_MAX.
  ASSERT_TRUE(
      raw.Execute("DELETE FROM DataSet WHERE id > 2147483647;"
                  "UPDATE sqlite_sequence SET seq = 2147483646 WHERE name = 'DataSet';",
                  error))
      << error;
  EXPECT_EQ(db.Add(record), std::optional<int32_t>(INT32_MAX));
  // The next id would be 2^31, one more than fits, so this add is refused and the list keeps
  // lowest, high and the one new row.
  EXPECT_FALSE(db.Add(record));
  EXPECT_EQ(db.List().back().id, INT32_MAX);
  EXPECT_EQ(db.List().size(), 3u);
}

// Texts as the user types them are stored as typed (the bytes in the file, as the shipped
// database and files of earlier versions hold them), read back unchanged, and none of them
// changes what a statement does.
TEST_F(RuleDatabaseTest, QuotesSemicolonsAndCommentMarksStoreAsTyped) {
  ASSERT_TRUE(Open());
  struct Typed {
    std::string kstart, kend, kinclude, kexclude, kold, knew, htmlstart, htmlend;
  };
  // The first set goes through Add and the second through Update, so both ways of writing meet
  // quotes, semicolons and comment marks.
  const Typed typings[] = {
      {"it's", "'", "a'b; --", "''", "x'); DROP TABLE DataSet; --", "|'|", "<div class='post'>",
       "--"},
      {"'''", "\"", "; DELETE FROM DataSet WHERE 1=1; --", "a''b", "", "'", "/* */", "'--'"},
  };
  const std::u16string name = u"O'Brien's \"pics\"; DELETE FROM DataSet; --";
  int32_t id = 0;
  for (const Typed& typed : typings) {
    SCOPED_TRACE(typed.kold);
    RuleSet record;
    record.name = name;
    record.id = id;
    record.kstart = FromUtf8(typed.kstart);
    record.kend = FromUtf8(typed.kend);
    record.kinclude = FromUtf8(typed.kinclude);
    record.kexclude = FromUtf8(typed.kexclude);
    record.kold = FromUtf8(typed.kold);
    record.knew = FromUtf8(typed.knew);
    record.htmlstart = FromUtf8(typed.htmlstart);
    record.htmlend = FromUtf8(typed.htmlend);
    // id is 0 until the first round has added the row; the second round then updates that same
    // row, so the list has four entries both times.
    if (id == 0) {
      const std::optional<int32_t> added = db_.Add(record);
      ASSERT_TRUE(added) << ToUtf8(db_.LastError());
      id = *added;
    } else {
      // Update must not store this name, so the checks below still expect the one from the first
      // round.
      record.name = u"other";
      ASSERT_TRUE(db_.Update(record)) << ToUtf8(db_.LastError());
    }
    const auto list = db_.List();
    // Three rows from SetUp and this one: no DELETE or DROP inside the texts was carried out.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(Keep(list.back()),
              (Stored{id, ToUtf8(name), typed.kstart, typed.kend, typed.kinclude, typed.kexclude,
                      typed.kold, typed.knew, typed.htmlstart, typed.htmlend}));
    // Read through the other connection, because a text escaped when written and unescaped when
    // read would pass the comparison above and still be wrong in the file.
    EXPECT_EQ(StoredBytes("name", id), ToUtf8(name));
    EXPECT_EQ(StoredBytes("kstart", id), typed.kstart);
    EXPECT_EQ(StoredBytes("kexclude", id), typed.kexclude);
    EXPECT_EQ(StoredBytes("htmlend", id), typed.htmlend);
  }
}

// A file written by SQL text, as the shipped database is built and as earlier versions stored
// what the user typed, reads back as typed.
TEST(RuleDatabaseFormat, TextsWrittenAsSqlLiteralsReadAsTyped) {
  TempDir dir;
  const auto file = dir.path() / "config.nrk";
  // Inside an SQL literal two quotes stand for one, so '''' holds a single quote and 'a''''b'
  // holds a''b. No second round of unquoting may happen on reading, or a''b would shrink to a'b.
  MakeDatabase(file, "hmx",
               std::string(test::kRuleSchema) +
                   "INSERT INTO DataSet (name, kstart, kend, kinclude, kexclude, kold, knew, "
                   "htmlstart, htmlend) VALUES ('WordPress 相册（经典）', 'href=''', '''', "
                   "'a''''b', '; --', '/* */', '|''|', 'class=''gallery ', '');");
  RuleDatabase db;
  ASSERT_TRUE(db.Open(FromUtf8(file.string()), u"hmx"));
  const std::vector<RuleSet> list = db.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Keep(list[0]), (Stored{1, "WordPress 相册（经典）", "href='", "'", "a''b", "; --",
                                   "/* */", "|'|", "class='gallery ", ""}));
}

TEST_F(RuleDatabaseTest, EngineErrorsCarryTheExtendedCodeAndChangeNothing) {
  // Takes the place of the file from SetUp. The unique index on the name makes an ordinary Add
  // fail inside the engine.
  MakeDatabase(file_, "hmx",
               std::string(test::kRuleSchema) +
                   "CREATE UNIQUE INDEX OneName ON DataSet (name);"
                   "INSERT INTO DataSet (id, name) VALUES (1, 'a');");
  ASSERT_TRUE(Open());
  const std::string before = ReadFileBytes(file_);
  RuleSet record;
  record.name = u"a";
  EXPECT_FALSE(db_.Add(record));
  // Hex 813 is 2067, SQLite's extended code for a unique index, and its low byte is 19, the
  // general constraint code.
  EXPECT_EQ(ToUtf8(db_.LastError()),
            "ADO 错误：0x     813，UNIQUE constraint failed: DataSet.name");
  EXPECT_EQ(ReadFileBytes(file_), before);
  record.name = u"b";
  // Id 2 follows directly on 1, so the failed add used up no id.
  EXPECT_EQ(db_.Add(record), std::optional<int32_t>(2));
}

TEST_F(RuleDatabaseTest, FindsARuleSetByExactNameThenById) {
  // Row 2 bears the name 1, which is also the id of another row, and rows 3 and 7 share a name.
  MakeDatabase(file_, "hmx",
               std::string(test::kRuleSchema) +
                   "INSERT INTO DataSet (id, name) VALUES (1, 'one');"
                   "INSERT INTO DataSet (id, name) VALUES (2, '1');"
                   "INSERT INTO DataSet (id, name) VALUES (3, '图片');"
                   "INSERT INTO DataSet (id, name) VALUES (7, '图片');");
  ASSERT_TRUE(Open());
  struct Case {
    std::u16string query;
    int32_t id;  // 0: not found
  };
  // Names come first, so 1 finds row 2; 3 is nobody's name and is read as an id. Of two equal
  // names the lower id wins. Upper and lower case differ in names, a leading blank spoils a
  // number, and leading zeros do not. 4294967299 is 2^32 + 3 and must not wrap round to 3.
  const Case cases[] = {
      {u"one", 1}, {u"1", 2}, {u"3", 3},  {u"图片", 3},       {u"One", 0},
      {u"4", 0},   {u"", 0},  {u" 3", 0}, {u"4294967299", 0}, {u"0003", 3},
  };
  for (const Case& c : cases) {
    const std::optional<RuleSet> found = db_.FindByNameOrId(c.query);
    EXPECT_EQ(found.has_value(), c.id != 0) << ToUtf8(c.query);
    EXPECT_EQ(found ? found->id : 0, c.id) << ToUtf8(c.query);
  }
}

// Another connection's lock (another process, in the program) is waited for: the first read at
// Open and every call go on once it is released, and fail with the engine's text only when it
// is held longer than BusyWait().
TEST_F(RuleDatabaseTest, CallsWaitForAnotherConnectionsLock) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  // Has to be shorter than the wait db_ starts with, or the calls would give up before the lock is
  // released.
  constexpr milliseconds kHeld{300};
  // One record serves two cases: Add ignores the id and uses the name, while Update uses the id
  // and ignores the name.
  RuleSet waited;
  waited.name = u"waited";
  waited.id = 2;
  waited.kstart = u"changed";
  struct Case {
    const char* what;
    // A std::function rather than a plain pointer, because some of the cases capture the fixture
    // or the record.
    std::function<bool(RuleDatabase& db)> run;
  };
  const Case cases[] = {
      {"open",
       [this](RuleDatabase& db) {
         return static_cast<bool>(db.Open(FromUtf8(file_.string()), u"hmx"));
       }},
      {"list", [](RuleDatabase& db) { return db.List().size() >= 3; }},
      {"find", [](RuleDatabase& db) { return db.Find(5).has_value(); }},
      {"add", [&waited](RuleDatabase& db) { return db.Add(waited).has_value(); }},
      {"update", [&waited](RuleDatabase& db) { return db.Update(waited); }},
      {"remove", [](RuleDatabase& db) { return db.Remove(9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Open());
    // The open case must meet the lock in Open itself; for the others the connection exists before
    // the lock is taken.
    if (std::string_view(c.what) == "open") {
      db_.Close();
    }
    RawConnection other;
    std::string error;
    ASSERT_TRUE(other.Open(file_, "hmx", error)) << error;
    // The transaction stays open after this call, so the lock is held until the thread commits.
    // The insert leaves a row that can be counted at the end.
    ASSERT_TRUE(
        other.Execute("BEGIN EXCLUSIVE; INSERT INTO DataSet (name) VALUES ('held');", error))
        << error;
    // Set before the thread is started, so that its whole sleep falls within the measured time.
    const Clock::time_point start = Clock::now();
    std::thread release([&other, kHeld] {
      std::this_thread::sleep_for(kHeld);
      std::string ignored;
      // The result is dropped here, but a commit that failed would show as a held row too few
      // below.
      other.Execute("COMMIT", ignored);
    });
    const bool ran = c.run(db_);
    const milliseconds took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    // The thread uses other by reference, so it has to finish before this round ends and destroys
    // it.
    release.join();
    EXPECT_TRUE(ran) << ToUtf8(db_.LastError());
    // Allows 50 ms for timers: 250 ms or more still shows that the call waited and did not slip
    // past the lock.
    EXPECT_GE(took.count(), kHeld.count() - 50);
  }
  std::vector<std::u16string> names;
  for (const RuleSet& rule : db_.List()) {
    names.push_back(rule.name);
  }
  // One held row for each of the six rounds. The name "waited" appears once because Add ran once
  // and Update does not rename row 2.
  EXPECT_EQ(std::count(names.begin(), names.end(), u"held"), 6);
  EXPECT_EQ(std::count(names.begin(), names.end(), u"waited"), 1);
  EXPECT_EQ(db_.Find(2)->kstart, u"changed");
  EXPECT_FALSE(db_.Find(9));

  // A lock held past the wait: the change fails with the engine's text and did nothing.
  RawConnection other;
  std::string error;
  ASSERT_TRUE(other.Open(file_, "hmx", error)) << error;
  ASSERT_TRUE(other.Execute("BEGIN EXCLUSIVE", error)) << error;
  // Applies to the connection that is already open, with no need to open it again.
  db_.SetBusyWait(milliseconds(200));
  for (const Case& c : cases) {
    // Of the six calls, two that write are run against a lock that nobody releases, so each has to
    // use up its own 200 ms.
    if (std::string_view(c.what) != "add" && std::string_view(c.what) != "update") {
      continue;
    }
    SCOPED_TRACE(c.what);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(c.run(db_));
    EXPECT_GE(Clock::now() - start, milliseconds(200));
    // Code 5 is SQLite's busy code; the caller gets it after the wait, not at once.
    EXPECT_EQ(ToUtf8(db_.LastError()), "ADO 错误：0x       5，database is locked");
  }
  // The lock must be gone before the list is read, since List would be kept out by it as well.
  ASSERT_TRUE(other.Execute("ROLLBACK", error)) << error;
  std::vector<std::u16string> after;
  for (const RuleSet& rule : db_.List()) {
    after.push_back(rule.name);
  }
  // The refused add did not go through later, once the lock was free.
  EXPECT_EQ(after, names);
}

// A database of an earlier version (user_version 0) is given the automatic rule set once, first
// in the list: at id 0, or below the lowest id when 0 is taken; never a second copy, and never
// again once the user has deleted it.
TEST(RuleDatabaseAutomatic, AnEarlierDatabaseGetsTheAutomaticRuleSetOnceAndFirst) {
  const std::string rows =
      "INSERT INTO DataSet VALUES (2, 'two', 'href=\"', '\"', '', '', '', '', '', '');"
      "INSERT INTO DataSet VALUES (7, 'seven', 'src=\"', '\"', '', '', '', '', '', '');";
  // A row with this text in both kstart and kend counts as the automatic rule set whatever its
  // name and other fields are, as the last case shows.
  const std::string marker = ToUtf8(kAutomaticKeyword);
  struct Case {
    const char* what;
    std::string sql;
    std::vector<int32_t> ids;  // after the first AddAutomaticRuleSet
    int32_t automaticId;
  };
  // Ids 2 and 7 leave 0 free. When 0 is taken it is also the lowest id, so the new row goes to -1.
  // List sorts by id, so the row comes first either way; the user's own copy keeps its place at 9.
  const std::vector<Case> cases = {
      {"ids from 1", rows, {0, 2, 7}, 0},
      {"id 0 taken",
       rows + "INSERT INTO DataSet VALUES (0, 'zero', 'a', 'b', '', '', '', '', '', "
              "'');",
       {-1, 0, 2, 7},
       -1},
      {"empty table", "", {0}, 0},
      {"has one already (saved by the user)",
       rows + "INSERT INTO DataSet VALUES (9, 'mine', '" + marker + "', '" + marker +
           "', '.jpg', '', '', '', '', '');",
       {2, 7, 9},
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::filesystem::path file = dir.path() / "config.nrk";
    MakeDatabase(file, kPassword, std::string(test::kRuleSchema) + c.sql);
    RuleDatabase db;
    ASSERT_TRUE(OpenFile(db, file));
    ASSERT_TRUE(db.AddAutomaticRuleSet()) << ToUtf8(db.LastError());
    std::vector<RuleSet> list = db.List();
    EXPECT_EQ(Ids(list), c.ids);
    const auto automatic = std::find_if(list.begin(), list.end(), IsAutomaticRuleSet);
    ASSERT_NE(automatic, list.end());
    EXPECT_EQ(automatic->id, c.automaticId);
    // Finding one is not enough: a second copy elsewhere in the list would be a mistake.
    EXPECT_EQ(std::count_if(list.begin(), list.end(), IsAutomaticRuleSet), 1);
    // In these cases an id of 0 or below belongs to a row the call inserted, which must match the
    // shipped rule set. Id 9 is the user's row, with its own name and suffix, and is not compared.
    if (c.automaticId <= 0) {
      EXPECT_EQ(Keep(*automatic), Keep([&] {
                  // The id is replaced because it depends on which ids the file already uses.
                  RuleSet shipped = AutomaticRuleSet();
                  shipped.id = c.automaticId;
                  return shipped;
                }()));
    }

    // Again, and in another process's connection: nothing more.
    ASSERT_TRUE(db.AddAutomaticRuleSet());
    // A new object knows just what the file says, so the fact that the rule set was given before
    // has to be stored there and not in memory.
    RuleDatabase other;
    ASSERT_TRUE(OpenFile(other, file));
    ASSERT_TRUE(other.AddAutomaticRuleSet());
    EXPECT_EQ(Ids(db.List()), c.ids);

    // Deleted by the user, it stays deleted.
    ASSERT_TRUE(db.Remove(c.automaticId));
    // Closing and opening again rules out that the object merely remembers its earlier call.
    db.Close();
    ASSERT_TRUE(OpenFile(db, file));
    ASSERT_TRUE(db.AddAutomaticRuleSet());
    list = db.List();
    // Looking for the row is not enough to decide whether to add it: here it is absent and still
    // must not come back.
    EXPECT_EQ(std::count_if(list.begin(), list.end(), IsAutomaticRuleSet), 0);
  }
}

// A database that cannot be written is used as it is: the call fails and changes nothing.
TEST(RuleDatabaseAutomatic, AReadOnlyDatabaseIsLeftAsItIs) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "config.nrk";
  MakeDatabase(file, kPassword,
               std::string(test::kRuleSchema) +
                   "INSERT INTO DataSet VALUES (2, 'two', 'href=\"', '\"', '', '', '', '', '', "
                   "'');");
  const std::string before = ReadFileBytes(file.string());
  // Others may enter the folder and read the file, but the file can be written by nobody who is
  // bound by its permissions.
  chmod(dir.path().c_str(), 0755);
  chmod(file.c_str(), 0444);
  // Root is not bound by file permissions, so under root the test takes on an ordinary user id for
  // a while; otherwise the write would succeed.
  const bool root = geteuid() == 0;
  ASSERT_TRUE(!root || seteuid(65534) == 0);
  RuleDatabase db;
  // Results are stored and checked later. An ASSERT that returned here would leave the process
  // under the other user id for the tests that follow.
  const bool opened = static_cast<bool>(OpenFile(db, file));
  const bool added = opened && db.AddAutomaticRuleSet();
  const std::vector<int32_t> ids = Ids(db.List());
  // Closed before root is restored, so that whatever happens on closing is also done without
  // root's rights.
  db.Close();
  if (root && seteuid(0) != 0) {
    // If root cannot be restored, the tests that follow would run under the wrong user, so the
    // whole process stops.
    std::abort();
  }
  ASSERT_TRUE(opened);
  EXPECT_FALSE(added);
  // The row can still be listed after the failed add: the refusal does not make the open database
  // unusable.
  EXPECT_EQ(ids, (std::vector<int32_t>{2}));
  EXPECT_EQ(ReadFileBytes(file.string()), before);
  // The attempt to write left no journal behind.
  EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"config.nrk"}));
}

}  // namespace
}  // namespace tarnwick
