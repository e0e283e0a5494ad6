/*
 * Checks which paths count as lying below a save folder, first as a pure comparison of two strings
 * and then through a job that remembers its folder. No file is created, so the verdicts rest on
 * the text of the paths alone.
 */
#include "download/save_containment.h"

#include <gtest/gtest.h>

#include <string>

#include "download/download_job.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

TEST(SaveContainment, OnlyNamesBelowTheFolderPass) {
  const std::u16string folder = u"/save/";
  const std::u16string longest(255, u'x');
  std::u16string chinese;
  // The limit on a name counts UTF-8 bytes: 85 characters of 3 bytes make 255 and pass, while one
  // more makes 258 and fails.
  for (int i = 0; i < 85; ++i) {
    chinese += u"风";  // 255 bytes in UTF-8
  }
  struct Case {
    std::u16string path;
    bool inside;
  };
  // One trailing slash is accepted, but an empty, "." or ".." component is refused.
  const Case cases[] = {
      {u"/save/1.jpg", true},
      {u"/save/album/1.jpg", true},
      {u"/save/album/", true},
      {u"/save/.hidden", true},
      {u"/save/...x", true},
      {u"/save/" + longest, true},
      {u"/save/" + chinese + u"/1.jpg", true},
      {u"/save/" + longest + u"x", false},
      {u"/save/" + chinese + u"风", false},
      {u"/save/", false},
      {u"/save", false},
      {u"/saved/1.jpg", false},
      {u"/other/1.jpg", false},
      {u"/save/../1.jpg", false},
      {u"/save/a/../../1.jpg", false},
      {u"/save/..", false},
      {u"/save/./1.jpg", false},
      {u"/save/.", false},
      {u"/save//1.jpg", false},
      {u"/save/a//", false},
      {u"/save/a/", true},
      {std::u16string(u"/save/a\0b.jpg", 13), false},
      {u"relative/1.jpg", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInsideFolder(folder, c.path), c.inside) << ToUtf8(c.path);
  }
  EXPECT_FALSE(IsInsideFolder(u"", u"1.jpg"));
  EXPECT_FALSE(IsInsideFolder(u"/save", u"/save/1.jpg"));  // a folder ends in "/"
}

TEST(SaveContainment, TheJobsSaveFolderIsTheOneItStartedWith) {
  DownloadJob job;
  job.StartList(u"/save/");
  // Moving saveDir into an album must not narrow the check, so "/save/2.jpg" still passes.
  job.saveDir += u"album/";
  EXPECT_TRUE(IsInsideSaveFolder(job, u"/save/album/1.jpg"));
  EXPECT_TRUE(IsInsideSaveFolder(job, u"/save/2.jpg"));
  EXPECT_FALSE(IsInsideSaveFolder(job, u"/elsewhere/1.jpg"));
  // A new start replaces the remembered folder, and an empty one admits nothing.
  job.StartList(u"");
  EXPECT_FALSE(IsInsideSaveFolder(job, u"/save/1.jpg"));
}

}  // namespace
}  // namespace tarnwick
