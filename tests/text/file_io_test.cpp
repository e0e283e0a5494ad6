#include "text/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// A list named after a long album title: the name itself fits, so its temporary name must too.
TEST(WriteFileAtomically, NamesUpToTheLimitAreWrittenAndLeaveNothingElse) {
  test::TempDir dir;
  const std::string names[] = {
      Repeat("\xE7\x9B\xB8", 80) + ".aria2.txt",  // 80 Chinese characters: 250 bytes
      Repeat("a", 255),
      "soft.dat",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const std::filesystem::path target = dir.path() / name;
    ASSERT_TRUE(WriteFileAtomically(target.string(), "first"));
    ASSERT_TRUE(WriteFileAtomically(target.string(), "second"));
    EXPECT_EQ(test::ReadFileBytes(target), "second");
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    ++files;
  }
  EXPECT_EQ(files, std::size(names));
}

TEST(HiddenTempName, FitsTheLimitAndKeepsWholeCharacters) {
  const std::string suffix = ".tarnwick-tmp-123456-7";
  const std::string chinese = Repeat("\xE7\x9B\xB8", 100);
  for (const std::string& name : {std::string("a.txt"), Repeat("b", 300), chinese}) {
    const std::string temp = HiddenTempName(name, "tmp-123456-7");
    SCOPED_TRACE(temp);
    EXPECT_LE(temp.size(), kMaxFileNameBytes);
    EXPECT_EQ(temp.front(), '.');
    EXPECT_EQ(temp.substr(temp.size() - suffix.size()), suffix);
    EXPECT_EQ(ToUtf8(FromUtf8(temp)), temp);  // no character cut in half
  }
  EXPECT_EQ(HiddenTempName("a.txt", "tmp-123456-7"), ".a.txt" + suffix);
}

// One "/" between folder and name whatever the folder ends in; an empty name gives the folder
// with its "/", an empty folder the name alone. Nothing else of either is changed.
TEST(JoinPath, PutsOneSlashBetweenFolderAndName) {
  struct Case {
    std::u16string folder;
    std::u16string name;
    std::u16string path;
  };
  const Case cases[] = {
      {u"/home/u", u"soft.dat", u"/home/u/soft.dat"},
      {u"/home/u/", u"soft.dat", u"/home/u/soft.dat"},
      {u"/", u"tmp", u"/tmp"},
      {u"rel", u"a/b", u"rel/a/b"},
      {u"/home/u//", u"/x", u"/home/u///x"},
      {u"/home/u", u"", u"/home/u/"},
      {u"/home/u/", u"", u"/home/u/"},
      {u"", u"soft.dat", u"soft.dat"},
      {u"", u"", u""},
      {u"/图片", u"猫.png", u"/图片/猫.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.folder, c.name), c.path) << ToUtf8(c.folder) << " + " << ToUtf8(c.name);
  }
}

}  // namespace
}  // namespace tarnwick
