/*
 * Runs the rule-set store functions against real database files in a temporary folder. The fixture
 * writes a database with three known rows, each test opens it through OpenRuleStore, changes it,
 * and loads it back to see what reached the file. Loaded records go through Keep so that only
 * stored columns are compared, and errors are read from the messages collected by a MemoryWindow.
 * Later tests cover missing, damaged and wrongly keyed files, and lookup by name or id.
 */
#include "store/rule_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "extract/control_ids.h"
#include "tests/store/test_databases.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::MakeDatabase;
using test::ReadFileBytes;
using test::TempDir;

// The fields the store keeps, for comparing records.
struct Stored {
  int32_t id;
  std::string name, kstart, kend, kinclude, kexclude, kold, knew, htmlstart, htmlend;
  // Compares id and all nine texts, so one swapped column is enough to make two records differ.
  bool operator==(const Stored&) const = default;
};

// Values are given by position, so their order here must follow the field order of Stored. Members
// of RuleSet that are not listed, such as range, are left out of the comparison.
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

// GoogleTest prints values through this operator when a comparison fails. The brackets make empty
// texts and stray spaces visible.
std::ostream& operator<<(std::ostream& out, const Stored& s) {
  return out << s.id << " [" << s.name << "] [" << s.kstart << "] [" << s.kend << "] ["
             << s.kinclude << "] [" << s.kexclude << "] [" << s.kold << "] [" << s.knew << "] ["
             << s.htmlstart << "] [" << s.htmlend << "]";
}

// Keeps the order of the list, so a comparison checks sorting as well as content.
std::vector<int32_t> Ids(const std::vector<RuleSet>& list) {
  std::vector<int32_t> ids;
  for (const RuleSet& r : list) {
    ids.push_back(r.id);
  }
  return ids;
}

// GoogleTest makes a new fixture object for each test, so a change to one test's database cannot
// reach another test.
class RuleStoreTest : public ::testing::Test {
 protected:
  // Rows inserted out of id order on purpose.
  void SetUp() override {
    // Row 5 fills every column, so a mixed-up column shows, while rows 2 and 9 leave most texts
    // empty. The explicit id 9 also becomes the highest id the AUTOINCREMENT table remembers.
    MakeDatabase(file_, "hmx",
                 std::string(test::kRuleSchema) +
                     "INSERT INTO DataSet VALUES (5, 'five', 'src=\"', '\"', '.jpg', 'logo', "
                     "'_s|/s/', '_b|/b/', '<body>', '</body>');"
                     "INSERT INTO DataSet VALUES (2, 'two', 'href=\"', '\"', '', '', '', '', '', "
                     "'');"
                     "INSERT INTO DataSet VALUES (9, 'nine', 'file=\"', '\"', '', '', '', '', '', "
                     "'');");
  }

  // Returns the result instead of asserting it, because some tests expect the open to fail. The
  // path is taken from file_ at the time of the call, so a test may point file_ elsewhere first.
  bool OpenStore(const std::u16string& password = u"hmx") {
    return OpenRuleStore(db_, window_, password, FromUtf8(file_.string()));
  }

  // Also checks on every use that the returned count matches the list size.
  std::vector<RuleSet> LoadAll() {
    std::vector<RuleSet> list;
    const int32_t count = LoadAllRuleSets(list, db_);
    EXPECT_EQ(count, static_cast<int32_t>(list.size()));
    return list;
  }

  // dir_ has to stay above file_, whose initializer uses it. Members are destroyed in reverse
  // order, so db_ goes before the folder object.
  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "config.nrk";
  AdoDatabase db_;
  MemoryWindow window_;
};

TEST_F(RuleStoreTest, LoadsAllInAscendingIdAndOneById) {
  ASSERT_TRUE(OpenStore());
  EXPECT_TRUE(window_.Messages().empty());

  std::vector<RuleSet> list(4);  // emptied first
  ASSERT_EQ(LoadAllRuleSets(list, db_), 3);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{2, 5, 9}));
  const Stored five{5,      "five",   "src=\"", "\"",     ".jpg",
                    "logo", "_s|/s/", "_b|/b/", "<body>", "</body>"};
  EXPECT_EQ(Keep(list[1]), five);

  RuleSet one;
  // range is no column of the table, so a load has to leave it as the caller set it.
  one.range.pageUrl = u"http://kept/";
  ASSERT_TRUE(LoadRuleSet(one, db_, 5));
  EXPECT_EQ(Keep(one), five);
  EXPECT_EQ(one.range.pageUrl, u"http://kept/");

  // No row has id 0 or 3, and the last value would turn into -1 if narrowed to int32_t. A failed
  // load must not touch the record passed in.
  for (const uint32_t missing : {0u, 3u, 4294967295u}) {
    RuleSet untouched;
    untouched.name = u"untouched";
    EXPECT_FALSE(LoadRuleSet(untouched, db_, missing)) << missing;
    EXPECT_EQ(untouched.name, u"untouched");
  }
}

TEST_F(RuleStoreTest, AddedRuleSetGoesLastWithAFreshId) {
  ASSERT_TRUE(OpenStore());
  // Removing the highest row first makes the id check meaningful: a plain integer key would hand
  // out 6, one above the remaining 5, while AUTOINCREMENT never goes back below 9.
  ASSERT_TRUE(DeleteRuleSet(9, db_, window_));

  RuleSet added;
  added.id = 2;  // ignored: the database gives the id
  added.name = u"新的";
  added.kstart = u"data-src=\"";
  added.kend = u"\"";
  ASSERT_TRUE(AddRuleSet(added, db_, window_));
  const auto list = LoadAll();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_GT(list.back().id, 9);  // larger than every earlier id, the deleted one too
  EXPECT_EQ(Keep(list.back()),
            (Stored{list.back().id, "新的", "data-src=\"", "\"", "", "", "", "", "", ""}));
  EXPECT_TRUE(window_.Messages().empty());
}

TEST_F(RuleStoreTest, UpdateChangesKeywordsButNeverTheName) {
  ASSERT_TRUE(OpenStore());
  RuleSet changed;
  changed.id = 2;
  changed.name = u"renamed";
  // A different letter for each column, so that two columns exchanged in the statement or the load
  // would show.
  changed.kstart = u"a";
  changed.kend = u"b";
  changed.kinclude = u"c";
  changed.kexclude = u"d";
  changed.kold = u"e";
  changed.knew = u"f";
  changed.htmlstart = u"g";
  changed.htmlend = u"h";
  ASSERT_TRUE(UpdateRuleSet(changed, db_, window_));
  RuleSet loaded;
  ASSERT_TRUE(LoadRuleSet(loaded, db_, 2));
  EXPECT_EQ(Keep(loaded), (Stored{2, "two", "a", "b", "c", "d", "e", "f", "g", "h"}));

  // Missing ids (-1 is the custom entry) change nothing and still succeed.
  const auto before = LoadAll();
  for (const int32_t missing : {3, -1}) {
    changed.id = missing;
    EXPECT_TRUE(UpdateRuleSet(changed, db_, window_)) << missing;
  }
  const auto after = LoadAll();
  ASSERT_EQ(after.size(), before.size());
  // The size assertion above keeps before[i] in range.
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(Keep(after[i]), Keep(before[i]));
  }
  EXPECT_TRUE(window_.Messages().empty());
}

TEST_F(RuleStoreTest, DeleteRemovesOnlyThatRow) {
  ASSERT_TRUE(OpenStore());
  ASSERT_TRUE(DeleteRuleSet(5, db_, window_));
  EXPECT_EQ(Ids(LoadAll()), (std::vector<int32_t>{2, 9}));
  RuleSet gone;
  EXPECT_FALSE(LoadRuleSet(gone, db_, 5));
  // Deleting a row that is already gone, or an id that never existed, counts as success and shows
  // no message.
  EXPECT_TRUE(DeleteRuleSet(5, db_, window_));
  EXPECT_TRUE(DeleteRuleSet(4294967295u, db_, window_));
  EXPECT_EQ(Ids(LoadAll()), (std::vector<int32_t>{2, 9}));
  EXPECT_TRUE(window_.Messages().empty());
}

TEST(RuleStoreNulls, NullColumnsLoadAsEmptyText) {
  TempDir dir;
  const auto file = dir.path() / "config.nrk";
  // The schema gives no defaults, so every column left out of these inserts is NULL.
  MakeDatabase(file, "hmx",
               std::string(test::kRuleSchema) +
                   "INSERT INTO DataSet (id) VALUES (1);"
                   "INSERT INTO DataSet (id, name, kstart) VALUES (2, 'n', 'a');");
  AdoDatabase db;
  MemoryWindow window;
  ASSERT_TRUE(OpenRuleStore(db, window, u"hmx", FromUtf8(file.string())));
  std::vector<RuleSet> list;
  ASSERT_EQ(LoadAllRuleSets(list, db), 2);
  EXPECT_EQ(Keep(list[0]), (Stored{1, "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Keep(list[1]), (Stored{2, "n", "a", "", "", "", "", "", "", ""}));
  // Both load functions must turn NULL into empty text alike, so each row is read again by id and
  // compared with its list entry.
  for (const Stored& expected : {Keep(list[0]), Keep(list[1])}) {
    RuleSet fresh;
    ASSERT_TRUE(LoadRuleSet(fresh, db, static_cast<uint32_t>(expected.id)));
    EXPECT_EQ(Keep(fresh), expected);
  }
}

// Texts as the user types them, read from the window for the store (quotes doubled), come back
// exactly as typed, and none of them changes what a statement does.
TEST_F(RuleStoreTest, QuotesSemicolonsAndCommentMarksStoreAsTyped) {
  ASSERT_TRUE(OpenStore());
  struct Typed {
    std::string kstart, kend, kinclude, kexclude, kold, knew, htmlstart, htmlend;
  };
  const Typed typings[] = {
      {"it's", "'", "a'b; --", "''", "x'); DROP TABLE DataSet; --", "|'|", "<div class='post'>",
       "--"},
      {"'''", "\"", "; DELETE FROM DataSet WHERE 1=1; --", "a''b", "", "'", "/* */", "'--'"},
  };
  // The name is set on the record directly and not typed into the window, so its quotes reach
  // AddRuleSet undoubled.
  const std::u16string name = u"O'Brien's \"pics\"; DELETE FROM DataSet; --";
  // 0 means no row has been added yet. The first set of texts is inserted, and the second
  // overwrites the same row, so both kinds of statement meet awkward text.
  int32_t id = 0;
  for (const Typed& typed : typings) {
    SCOPED_TRACE(typed.kold);
    window_.SetText(ctl::kStart, FromUtf8(typed.kstart));
    window_.SetText(ctl::kEnd, FromUtf8(typed.kend));
    window_.SetText(ctl::kInclude, FromUtf8(typed.kinclude));
    window_.SetText(ctl::kExclude, FromUtf8(typed.kexclude));
    window_.SetText(ctl::kOld, FromUtf8(typed.kold));
    window_.SetText(ctl::kNew, FromUtf8(typed.knew));
    window_.SetText(ctl::kHtmlStart, FromUtf8(typed.htmlstart));
    window_.SetText(ctl::kHtmlEnd, FromUtf8(typed.htmlend));
    RuleSet record;
    record.name = name;
    record.id = id;
    ReadRuleSet(window_, record, true);
    if (id == 0) {
      ASSERT_TRUE(AddRuleSet(record, db_, window_));
      // The new row has the highest id and the list is ascending, so it is the last entry.
      id = LoadAll().back().id;
    } else {
      // The comparison below still expects the first name, since an update leaves it alone.
      record.name = u"other";
      ASSERT_TRUE(UpdateRuleSet(record, db_, window_));
    }
    const auto list = LoadAll();
    // Three fixture rows and the added one. Had a DELETE or DROP inside the texts been run, the
    // count would not be 4.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(Keep(list.back()),
              (Stored{id, ToUtf8(name), typed.kstart, typed.kend, typed.kinclude, typed.kexclude,
                      typed.kold, typed.knew, typed.htmlstart, typed.htmlend}));
  }
  EXPECT_TRUE(window_.Messages().empty());
}

TEST_F(RuleStoreTest, MissingFileIsReportedOnceAndEveryChangeShowsTheEngineError) {
  file_ = dir_.path() / "absent.nrk";
  EXPECT_FALSE(OpenStore());
  EXPECT_EQ(window_.Messages(), (std::vector<std::u16string>{kOpenDatabaseFailed}));
  // A failed open must not leave a new, empty database behind.
  EXPECT_FALSE(std::filesystem::exists(file_));

  // The two loads take no window and so add no message. The open, add, update and delete add one
  // each, which gives the 4 expected below.
  std::vector<RuleSet> list(2);
  EXPECT_EQ(LoadAllRuleSets(list, db_), 0);
  EXPECT_TRUE(list.empty());
  RuleSet record;
  EXPECT_FALSE(LoadRuleSet(record, db_, 2));
  EXPECT_FALSE(AddRuleSet(record, db_, window_));
  EXPECT_FALSE(UpdateRuleSet(record, db_, window_));
  EXPECT_FALSE(DeleteRuleSet(2, db_, window_));
  const auto messages = window_.Messages();
  ASSERT_EQ(messages.size(), 4u);
  // Starts at 1 because message 0 is the one from the failed open.
  for (size_t i = 1; i < messages.size(); ++i) {
    EXPECT_TRUE(messages[i].starts_with(u"ADO 错误：0x")) << ToUtf8(messages[i]);
  }
}

TEST_F(RuleStoreTest, WrongPasswordIsReportedAndTheFileStaysAsItWas) {
  const std::string before = ReadFileBytes(file_);
  // Differs from the real password only in case.
  EXPECT_FALSE(OpenStore(u"HMX"));
  EXPECT_EQ(window_.Messages(), (std::vector<std::u16string>{kOpenDatabaseFailed}));
  EXPECT_EQ(ReadFileBytes(file_), before);
  // The same db_ object must be usable again after a failed open.
  EXPECT_TRUE(OpenStore());
}

// A damaged, cut, empty or wrongly keyed rule database: one message for the user, and the file
// stays byte for byte as it was.
TEST_F(RuleStoreTest, UnusableFileGivesAMessageAndStaysAsItWas) {
  const std::string good = ReadFileBytes(file_);
  std::string damaged = good;
  // XOR with a nonzero value changes every byte it touches. The first 100 bytes and the file size
  // stay the same.
  for (size_t i = 100; i < damaged.size(); i += 7) {
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  }
  const std::pair<const char*, std::string> cases[] = {
      {"damaged", damaged},
      {"truncated", good.substr(0, good.size() / 2)},
      {"cut to one page", good.substr(0, 1024)},
      {"empty", ""},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    test::WriteFileBytes(file_, bytes);
    // A new window and database for each case, so exactly one message is expected each time.
    MemoryWindow window;
    AdoDatabase db;
    EXPECT_FALSE(OpenRuleStore(db, window, u"hmx", FromUtf8(file_.string())));
    EXPECT_EQ(window.Messages(), (std::vector<std::u16string>{kOpenDatabaseFailed}));
    EXPECT_EQ(ReadFileBytes(file_), bytes);
  }
  // With the good bytes back in place, the key is the only reason left for the open to fail.
  test::WriteFileBytes(file_, good);
  EXPECT_FALSE(OpenStore(u"wrong key"));
  EXPECT_EQ(ReadFileBytes(file_), good);
}

TEST_F(RuleStoreTest, FindsARuleSetByExactNameThenById) {
  // Replaces the fixture's database. Its old table has to be gone, or CREATE TABLE would fail.
  MakeDatabase(file_, "hmx",
               std::string(test::kRuleSchema) +
                   "INSERT INTO DataSet (id, name) VALUES (1, 'one');"
                   "INSERT INTO DataSet (id, name) VALUES (2, '1');"
                   "INSERT INTO DataSet (id, name) VALUES (3, '图片');");
  ASSERT_TRUE(OpenStore());
  struct Case {
    std::u16string query;
    int32_t id;  // 0: not found
  };
  // "1" finds row 2, whose name it is, and not the row with id 1. "3" is no name and falls back to
  // the id. 4294967299 is 2^32 + 3 and would wrongly find row 3 if cut to 32 bits. Leading zeros
  // are accepted, a leading space is not.
  const Case cases[] = {
      {u"one", 1}, {u"1", 2}, {u"3", 3},  {u"图片", 3},       {u"One", 0},
      {u"4", 0},   {u"", 0},  {u" 3", 0}, {u"4294967299", 0}, {u"0003", 3},
  };
  for (const Case& c : cases) {
    RuleSet found;
    EXPECT_EQ(FindRuleSet(db_, c.query, found), c.id != 0) << ToUtf8(c.query);
    // A miss has to leave the id of the new record at 0.
    EXPECT_EQ(found.id, c.id) << ToUtf8(c.query);
  }
}

}  // namespace
}  // namespace tarnwick
