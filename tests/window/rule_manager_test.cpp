#include "window/rule_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/raw_connection.h"
#include "store/rule_database.h"
#include "tests/store/test_databases.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"
#include "window/control_ids.h"

namespace tarnwick {
namespace {

using Kind = MemoryWindow::Shown::Kind;
using Shown = MemoryWindow::Shown;
using test::MakeDatabase;
using test::TempDir;

constexpr int kKeywordControls[] = {ctl::kStart, ctl::kEnd, ctl::kInclude,   ctl::kExclude,
                                    ctl::kOld,   ctl::kNew, ctl::kHtmlStart, ctl::kHtmlEnd};

std::vector<std::u16string> Keywords(MemoryWindow& window) {
  std::vector<std::u16string> texts;
  for (const int id : kKeywordControls) {
    texts.push_back(window.GetText(id));
  }
  return texts;
}

const std::vector<std::u16string> kDefaults = {u"src=\"", u"\"", u"", u"", u"", u"", u"", u""};
const std::vector<std::u16string> kTwo = {u"href=\"", u"\"", u".jpg", u"", u"", u"", u"", u""};
const std::vector<std::u16string> kThree = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"};

class RuleManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDatabase(file_, "hmx",
                 std::string(test::kRuleSchema) +
                     "INSERT INTO DataSet VALUES (1, 'one', 'src=\"', '\"', '', '.js', '', '', "
                     "'', '');"
                     "INSERT INTO DataSet VALUES (2, 'two', 'href=\"', '\"', '.jpg', '', '', '', "
                     "'', '');"
                     "INSERT INTO DataSet VALUES (3, 'three', 'a', 'b', 'c', 'd', 'e', 'f', 'g', "
                     "'h');");
    window_.SetText(ctl::kPageUrl, u"http://h/(*).html");
    window_.SetText(ctl::kRangeFrom, u"1");
    window_.SetText(ctl::kSavePath, u"/pics");
  }

  void Open() {
    ASSERT_TRUE(db_.Open(FromUtf8(file_.string()), u"hmx")) << ToUtf8(db_.LastError());
    rules_.FillTypeList(0);
  }

  void TypeKeywords(const std::vector<std::u16string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
      window_.SetText(kKeywordControls[i], texts[i]);
    }
  }

  // The user picks entry index of the type list.
  void Choose(int index) {
    window_.SetListSelection(ctl::kTypeList, index);
    rules_.ShowSelectedRuleSet();
  }

  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (const ListItem& item : window_.ListItems(ctl::kTypeList)) {
      names.push_back(item.text);
    }
    return names;
  }

  RuleSet Stored(int32_t id) {
    const std::optional<RuleSet> rule = db_.Find(id);
    EXPECT_TRUE(rule) << id;
    return rule.value_or(RuleSet{});
  }

  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "config.nrk";
  RuleDatabase db_;
  MemoryWindow window_;
  RuleManager rules_{db_, window_};
};

TEST_F(RuleManagerTest, FreshListHasTheCustomEntrySelectedAndTheDefaultKeywords) {
  TypeKeywords(kThree);
  Open();
  EXPECT_EQ(window_.ListItems(ctl::kTypeList),
            (std::vector<ListItem>{{u"\n自定义", -1}, {u"one", 1}, {u"two", 2}, {u"three", 3}}));
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 0);
  EXPECT_EQ(Keywords(window_), kDefaults);
  EXPECT_TRUE(window_.ShownLog().empty());
}

TEST_F(RuleManagerTest, ChoosingShowsAStoredSetAndTheCustomEntryKeepsTheEdits) {
  Open();
  Choose(2);
  EXPECT_EQ(Keywords(window_), kTwo);
  // Range, address and save path are never touched.
  EXPECT_EQ(window_.GetText(ctl::kPageUrl), u"http://h/(*).html");
  EXPECT_EQ(window_.GetText(ctl::kRangeFrom), u"1");
  EXPECT_EQ(window_.GetText(ctl::kSavePath), u"/pics");
  Choose(0);
  EXPECT_EQ(Keywords(window_), kTwo);
  // A rule set deleted behind the list's back leaves the edits alone.
  ASSERT_TRUE(db_.Remove(3));
  Choose(3);
  EXPECT_EQ(Keywords(window_), kTwo);
}

TEST_F(RuleManagerTest, AddStoresTheEditsAsTypedAndSelectsTheNewEntry) {
  Open();
  Choose(1);
  const std::vector<std::u16string> typed = {u"it's \"",         u"'", u"a'b", u"", u"x|y", u"1|2",
                                             u"<div class='p'>", u""};
  TypeKeywords(typed);
  std::u16string name;
  ASSERT_TRUE(TakeTypeName(u"  O'Brien 的图  ", name));
  const std::optional<int32_t> id = rules_.OnAdd(name);
  ASSERT_TRUE(id);

  EXPECT_EQ(Names(),
            (std::vector<std::u16string>{u"\n自定义", u"one", u"two", u"three", u"O'Brien 的图"}));
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 4);
  EXPECT_EQ(Keywords(window_), typed);  // shown back from the store, unchanged
  EXPECT_EQ(window_.ListItems(ctl::kTypeList)[4].value, *id);
  const RuleSet stored = Stored(*id);
  EXPECT_EQ(stored.name, u"O'Brien 的图");
  EXPECT_EQ(stored.kstart, u"it's \"");
  EXPECT_EQ(stored.htmlstart, u"<div class='p'>");
  EXPECT_EQ(window_.ShownLog(), (std::vector<Shown>{{Kind::kOwnBox, u"增加成功", {}}}));

  // Names need not be unique.
  ASSERT_TRUE(rules_.OnAdd(u"one"));
  EXPECT_EQ(Names().size(), 6u);
  EXPECT_EQ(Names()[5], u"one");
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 5);
}

// Another process (a second window, tarnwick-cli --save-type) stored a rule set after this list
// was filled: the new rule set is selected and shown, not the other one.
TEST_F(RuleManagerTest, AddSelectsItsOwnEntryAfterAnotherProcessAddedOne) {
  Open();
  RawConnection other;
  std::string error;
  ASSERT_TRUE(other.Open(file_, "hmx", error)) << error;
  ASSERT_TRUE(other.Execute("INSERT INTO DataSet (name, kstart) VALUES ('theirs', 'x');", error))
      << error;
  TypeKeywords(kThree);
  const std::optional<int32_t> id = rules_.OnAdd(u"mine");
  ASSERT_TRUE(id);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"\n自定义", u"one", u"two", u"three", u"theirs",
                                                  u"mine"}));
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 5);
  EXPECT_EQ(window_.ListItems(ctl::kTypeList)[5].value, *id);
  EXPECT_EQ(Keywords(window_), kThree);
}

TEST(TypeName, IsTrimmedAndMustNotBeEmpty) {
  const struct {
    std::u16string typed;
    bool accepted;
    std::u16string name;
  } cases[] = {{u"  新类型 ", true, u"新类型"},
               {u"a b", true, u"a b"},
               {u"   ", false, u""},
               {u"", false, u""},
               {u"\t\n", false, u""}};
  for (const auto& c : cases) {
    std::u16string name = u"old";
    EXPECT_EQ(TakeTypeName(c.typed, name), c.accepted) << ToUtf8(c.typed);
    EXPECT_EQ(name, c.name) << ToUtf8(c.typed);
  }
}

TEST_F(RuleManagerTest, ModifyRefusesTheCustomEntryAtOnceAndKeepsNames) {
  Open();
  EXPECT_FALSE(rules_.OnModify());
  EXPECT_EQ(window_.ShownLog(), (std::vector<Shown>{{Kind::kOwnBox, u"该项不能修改", {}}}));

  Choose(2);
  TypeKeywords(kThree);
  ASSERT_TRUE(rules_.OnModify());
  const RuleSet two = Stored(2);
  EXPECT_EQ(two.name, u"two");
  EXPECT_EQ(two.kstart, u"a");
  EXPECT_EQ(two.htmlend, u"h");
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 2);
  EXPECT_EQ(Keywords(window_), kThree);
  EXPECT_EQ(window_.Messages(), (std::vector<std::u16string>{u"该项不能修改", u"修改成功"}));
}

TEST_F(RuleManagerTest, DeleteAsksFirstThenSelectsTheEntryAbove) {
  Open();
  const Shown question{Kind::kQuestion, u"不可恢复操作，确定要删除吗？", u"提示"};

  // No: nothing happens, whatever is selected.
  Choose(3);
  EXPECT_FALSE(rules_.OnDelete());
  EXPECT_EQ(window_.ShownLog(), (std::vector<Shown>{question}));
  EXPECT_EQ(Names().size(), 4u);

  window_.SetAnswer(true);
  // The custom entry: the question comes first, then the refusal.
  Choose(0);
  EXPECT_FALSE(rules_.OnDelete());
  EXPECT_EQ(window_.ShownLog(),
            (std::vector<Shown>{question, question, {Kind::kOwnBox, u"该项不能删除", {}}}));

  // The third stored set: the second is selected and shown.
  Choose(3);
  ASSERT_TRUE(rules_.OnDelete());
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"\n自定义", u"one", u"two"}));
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 2);
  EXPECT_EQ(Keywords(window_), kTwo);
  EXPECT_EQ(window_.Messages().back(), u"删除成功");

  // The first stored set: the custom entry is selected and the edits are reset.
  Choose(1);
  ASSERT_TRUE(rules_.OnDelete());
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"\n自定义", u"two"}));
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 0);
  EXPECT_EQ(Keywords(window_), kDefaults);
}

TEST_F(RuleManagerTest, ResetKeepsTheSelection) {
  Open();
  Choose(3);
  rules_.OnReset();
  EXPECT_EQ(Keywords(window_), kDefaults);
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 3);
}

// The automatic rule set, given to this database of an earlier version as it is opened, comes
// first; its two keyword boxes say what it is and are closed, its six others work as for any
// set: a copy stored with "增加设置" is automatic too, with the filters typed, and "修改设置"
// keeps it automatic. Another entry and "重置" open the two boxes again.
TEST_F(RuleManagerTest, TheAutomaticRuleSetShowsNoKeywordsToTypeAndStoresAsOne) {
  ASSERT_TRUE(db_.Open(FromUtf8(file_.string()), u"hmx"));
  ASSERT_TRUE(db_.AddAutomaticRuleSet()) << ToUtf8(db_.LastError());
  rules_.FillTypeList(0);
  EXPECT_EQ(
      window_.ListItems(ctl::kTypeList),
      (std::vector<ListItem>{
          {u"\n自定义", -1}, {kAutomaticRuleSetName, 0}, {u"one", 1}, {u"two", 2}, {u"three", 3}}));
  EXPECT_TRUE(window_.Enabled(ctl::kStart));
  Choose(1);
  EXPECT_EQ(Keywords(window_),
            (std::vector<std::u16string>{kAutomaticKeywordShown, kAutomaticKeywordShown, u"", u"",
                                         u"", u"", u"", u""}));
  EXPECT_FALSE(window_.Enabled(ctl::kStart));
  EXPECT_FALSE(window_.Enabled(ctl::kEnd));
  EXPECT_TRUE(window_.Enabled(ctl::kInclude));

  window_.SetText(ctl::kExclude, u"/avatar/");
  const std::optional<int32_t> id = rules_.OnAdd(u"自动，不要头像");
  ASSERT_TRUE(id);
  RuleSet stored = Stored(*id);
  EXPECT_TRUE(IsAutomaticRuleSet(stored));
  EXPECT_EQ(stored.kexclude, u"/avatar/");
  EXPECT_FALSE(window_.Enabled(ctl::kStart));  // the copy is shown as what it is

  Choose(1);
  window_.SetText(ctl::kInclude, u".jpg");
  ASSERT_TRUE(rules_.OnModify());
  stored = Stored(0);
  EXPECT_TRUE(IsAutomaticRuleSet(stored));
  EXPECT_EQ(stored.kinclude, u".jpg");

  Choose(3);
  EXPECT_EQ(Keywords(window_), kTwo);
  EXPECT_TRUE(window_.Enabled(ctl::kStart));
  EXPECT_TRUE(window_.Enabled(ctl::kEnd));
  Choose(1);
  rules_.OnReset();
  EXPECT_EQ(Keywords(window_), kDefaults);
  EXPECT_TRUE(window_.Enabled(ctl::kStart));
  EXPECT_TRUE(window_.Enabled(ctl::kEnd));
}

TEST_F(RuleManagerTest, AStoreFailureShowsItsErrorAndNoSuccess) {
  // The store never opened: the list holds the custom entry only, and changes fail.
  rules_.FillTypeList(0);
  EXPECT_EQ(window_.ListItems(ctl::kTypeList), (std::vector<ListItem>{{u"\n自定义", -1}}));
  EXPECT_FALSE(rules_.OnAdd(u"new"));
  const std::vector<Shown> log = window_.ShownLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, Kind::kStandardBox);
  EXPECT_TRUE(log[0].text.starts_with(u"ADO 错误：0x")) << ToUtf8(log[0].text);
  EXPECT_EQ(window_.ListItems(ctl::kTypeList).size(), 1u);
}

// Opens the database as a user without write permission on it (the tests may run as root, whom
// permissions do not stop).
bool OpenReadOnly(RuleDatabase& db, const std::filesystem::path& file) {
  chmod(file.parent_path().c_str(), 0755);
  chmod(file.c_str(), 0444);
  const bool root = geteuid() == 0;
  if (root && seteuid(65534) != 0) {
    return false;
  }
  const bool opened = static_cast<bool>(db.Open(FromUtf8(file.string()), u"hmx"));
  if (root && seteuid(0) != 0) {
    std::abort();
  }
  return opened;
}

TEST_F(RuleManagerTest, AReadOnlyDatabaseIsReportedWithItsPathOnTheFirstChange) {
  ASSERT_TRUE(OpenReadOnly(db_, file_));
  EXPECT_TRUE(db_.IsReadOnly());
  rules_.FillTypeList(0);
  EXPECT_EQ(Names().size(), 4u);  // reading works
  EXPECT_TRUE(window_.ShownLog().empty());

  const std::u16string message = u"规则数据库是只读的，不能保存修改：" + FromUtf8(file_.string());
  EXPECT_FALSE(rules_.OnAdd(u"new"));
  Choose(1);
  EXPECT_FALSE(rules_.OnModify());
  window_.SetAnswer(true);
  EXPECT_FALSE(rules_.OnDelete());
  EXPECT_EQ(window_.Messages(), (std::vector<std::u16string>(3, message)));
  EXPECT_EQ(Names().size(), 4u);
}

}  // namespace
}  // namespace tarnwick
