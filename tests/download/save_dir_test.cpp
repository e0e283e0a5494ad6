#include "download/save_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

TEST(SaveDir, TrimsAddsSlashAndCreatesEveryLevel) {
  TempDir dir;
  std::u16string failed;  // the folder that could not be made
  std::u16string path = FromUtf8("  \t" + dir.Slashed() + "a/b/图片 \u3000");
  ASSERT_TRUE(PrepareSaveDir(path, u"/unused/", failed));
  EXPECT_EQ(path, FromUtf8(dir.Slashed() + "a/b/图片/"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "图片"));
  EXPECT_TRUE(failed.empty());

  // Already there (and with a doubled slash): left alone, still true.
  std::u16string again = FromUtf8(dir.Slashed() + "a//b/图片/");
  EXPECT_TRUE(PrepareSaveDir(again, u"/unused/", failed));
  EXPECT_EQ(again, FromUtf8(dir.Slashed() + "a//b/图片/"));
  EXPECT_TRUE(failed.empty());
}

TEST(SaveDir, RelativePathIsMadeAbsoluteAgainstTheStartFolder) {
  TempDir dir;
  std::u16string failed;  // the folder that could not be made
  for (const std::u16string& start : {FromUtf8(dir.Slashed()), FromUtf8(dir.path().string())}) {
    std::u16string path = u"pics/sub";
    ASSERT_TRUE(PrepareSaveDir(path, start, failed));
    EXPECT_EQ(path, FromUtf8(dir.Slashed() + "pics/sub/"));
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "pics" / "sub"));
  // An empty path is the start folder itself.
  std::u16string empty = u"  ";
  ASSERT_TRUE(PrepareSaveDir(empty, FromUtf8(dir.Slashed()), failed));
  EXPECT_EQ(empty, FromUtf8(dir.Slashed()));
}

TEST(SaveDir, TildeMeansTheHomeFolder) {
  TempDir dir;
  const char* old = std::getenv("HOME");
  const std::string saved = old == nullptr ? "" : old;
  setenv("HOME", dir.path().c_str(), 1);
  std::u16string failed;  // the folder that could not be made
  std::u16string path = u"~/pics";
  const bool ok = PrepareSaveDir(path, u"/unused/", failed);
  std::u16string home = u"~";
  const bool homeOk = PrepareSaveDir(home, u"/unused/", failed);
  std::u16string notHome = u"~pics";
  const bool notHomeOk = PrepareSaveDir(notHome, FromUtf8(dir.Slashed()), failed);
  if (old == nullptr) {
    unsetenv("HOME");
  } else {
    setenv("HOME", saved.c_str(), 1);
  }
  ASSERT_TRUE(ok);
  EXPECT_EQ(path, FromUtf8(dir.Slashed() + "pics/"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "pics"));
  ASSERT_TRUE(homeOk);
  EXPECT_EQ(home, FromUtf8(dir.Slashed()));
  ASSERT_TRUE(notHomeOk);
  EXPECT_EQ(notHome, FromUtf8(dir.Slashed() + "~pics/"));
}

TEST(SaveDir, RootIsNeverTested) {
  std::u16string failed;  // the folder that could not be made
  std::u16string path = u"/";
  EXPECT_TRUE(PrepareSaveDir(path, u"/unused/", failed));
  EXPECT_EQ(path, u"/");
  EXPECT_TRUE(failed.empty());
}

// A level that cannot be made stops the step there, shows exactly that folder, and keeps the
// levels made before it.
TEST(SaveDir, FailingLevelIsShownAndEarlierLevelsStay) {
  TempDir dir;
  fs::create_directory(dir.path() / "one");
  WriteFileBytes(dir.path() / "one" / "file", "not a folder");
  const std::string tooLong(300, 'n');
  struct Case {
    std::u16string path;
    std::u16string shown;
    std::vector<fs::path> made;
  };
  const Case cases[] = {
      {FromUtf8(dir.Slashed() + "one/file/two/"), FromUtf8(dir.Slashed() + "one/file"), {}},
      {FromUtf8(dir.Slashed() + "new1/new2/" + tooLong + "/x"),
       FromUtf8(dir.Slashed() + "new1/new2/" + tooLong),
       {dir.path() / "new1", dir.path() / "new1" / "new2"}},
      {FromUtf8(dir.Slashed() + "new3/") + std::u16string(u"a\0b", 3) + u"/c",
       FromUtf8(dir.Slashed() + "new3/") + std::u16string(u"a\0b", 3),
       {dir.path() / "new3"}},
  };
  for (const Case& c : cases) {
    std::u16string failed;  // the folder that could not be made
    std::u16string path = c.path;
    EXPECT_FALSE(PrepareSaveDir(path, u"/unused/", failed)) << ToUtf8(c.path);
    EXPECT_EQ(failed, c.shown) << ToUtf8(c.path);
    for (const fs::path& made : c.made) {
      EXPECT_TRUE(fs::is_directory(made)) << made;
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "one" / "file" / "two"));
  EXPECT_FALSE(fs::exists(dir.path() / "new3" / "a"));
}

}  // namespace
}  // namespace tarnwick
