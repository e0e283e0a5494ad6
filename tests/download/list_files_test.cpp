/*
 * Compares written list files byte for byte with what the job's fields should give, and checks by
 * table how a dropped path becomes a save folder. The list tests fill the job by hand, write into
 * a temporary folder and read the file back whole. picUrls, fileNames and the headers run in
 * parallel: one index is one picture.
 */
#include "download/list_files.h"

#include <gtest/gtest.h>

#include "download/download_job.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

class ListFiles : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  void Reset() { job_.StartList(u""); }
  DownloadJob job_;  // the picture list of the job under test
  TempDir dir;
};

TEST_F(ListFiles, ThunderListHoldsExactlyTheAddressesInGbkLines) {
  job_.picUrls = {u"http://a.test/1.jpg", u"http://a.test/2.jpg"};
  const std::string list = dir.Slashed() + ".lst";
  WriteFileBytes(list, std::string(500, 'o'));  // replaced, not appended to
  ASSERT_TRUE(WriteThunderList(job_, FromUtf8(list)));
  // The two lines take 42 bytes, so any rest of the 500 old ones would show here.
  EXPECT_EQ(ReadFileBytes(list), "http://a.test/1.jpg\r\nhttp://a.test/2.jpg\r\n");

  job_.picUrls = {u"http://a.test/图片.jpg"};
  ASSERT_TRUE(WriteThunderList(job_, FromUtf8(list)));
  // GBK takes two bytes for each of the two characters, where UTF-8 takes three.
  EXPECT_EQ(ReadFileBytes(list), "http://a.test/\xCD\xBC\xC6\xAC.jpg\r\n");
}

TEST_F(ListFiles, ThunderListKeepsOneLinePerPicture) {
  job_.picUrls = {u"http://a.test/x\r\ny.jpg", u"", u"http://a.test/\nz"};
  const std::string list = dir.Slashed() + "album.lst";
  ASSERT_TRUE(WriteThunderList(job_, FromUtf8(list)));
  // Line breaks inside an address are dropped and an empty address keeps a blank line, so line n
  // stays picture n.
  EXPECT_EQ(ReadFileBytes(list), "http://a.test/xy.jpg\r\n\r\nhttp://a.test/z\r\n");
}

TEST_F(ListFiles, ThunderListFailsWhenItCannotBeCreated) {
  job_.picUrls = {u"http://a.test/1.jpg"};
  EXPECT_FALSE(WriteThunderList(job_, FromUtf8(dir.Slashed() + "missing/a.lst")));
  EXPECT_FALSE(WriteThunderList(job_, FromUtf8(dir.Slashed())));
  job_.picUrls.clear();
  ASSERT_TRUE(WriteThunderList(job_, FromUtf8(dir.Slashed() + "empty.lst")));
  EXPECT_EQ(ReadFileBytes(dir.path() / "empty.lst"), "");
}

TEST(DroppedPath, SaveFolderTable) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/pics/a.jpg", u"/pics/"},
      {u"/pics", u"/pics/"},
      {u"/pics/", u"/pics/"},
      {u"/my.pics", u"/"},
      {u"/a.jpg", u"/"},
      {u"/pics/readme", u"/pics/readme/"},
      {u"/my.pics/readme", u"/my.pics/readme/"},
      // "\" is part of a name, not a folder separator.
      {u"D:\\pics\\a.jpg", u""},
      {u"/home/u/D:\\pics\\a.jpg", u"/home/u/"},
      {u"/home/u/a\\b", u"/home/u/a\\b/"},
      {u"/home/u/my.pics\\raw", u"/home/u/"},
      {u"/home/u/图片/猫.png", u"/home/u/图片/"},
      {u"a.jpg", u""},
      {u"", u""},
  };
  // A dot in the last part marks a file, which is cut off; without one the path counts as a folder
  // and gains a slash. So /my.pics gives /, but /my.pics/readme stays whole.
  for (const auto& [dropped, expected] : cases) {
    EXPECT_EQ(SaveDirForDroppedPath(dropped), expected) << ToUtf8(dropped);
  }
}

TEST_F(ListFiles, Aria2ListLinesCannotBreakOutOfTheirPicture) {
  DownloadJob& job = job_;
  job.saveDir = u"/save/相册/";
  job.picUrls = {u"http://a.test/1.jpg",
                 u"http://a.test/a b\tc\r\n dir=/etc",
                 u"#http://a.test/x",
                 u"http://a.test/图",
                 u"",
                 u"http://a.test/6"};
  job.fileNames = {u"1.jpg", u"x\n dir=/etc\t.jpg", u"../../escape.jpg", u"/abs/p.jpg", u"skipped",
                   u" .."};
  // Each entry is split at its line breaks, so the piece out=/etc/passwd becomes a header= line
  // and not an option.
  job.SetHeaders({u"Referer: http://a.test/\r\n\r\n  Cookie: a=1\n out=/etc/passwd\r\n", u"",
                  u"X: 1\tb\x01", u"", u"", u""});
  const std::string list = dir.Slashed() + "list.txt";
  ASSERT_TRUE(WriteAria2List(job_, FromUtf8(list)));
  // aria2 takes an indented line as an option of the address above, a tab as a divider between
  // addresses and a leading # as a comment, hence the percent escapes. Only the part of a name
  // after its last slash is used. The fifth picture has no address and leaves no entry.
  EXPECT_EQ(ReadFileBytes(list),
            "http://a.test/1.jpg\n"
            " dir=/save/相册/\n"
            " out=1.jpg\n"
            " header=Referer: http://a.test/\n"
            " header=Cookie: a=1\n"
            " header=out=/etc/passwd\n"
            "http://a.test/a%20b%09c%0D%0A%20dir=/etc\n"
            " dir=/save/相册/\n"
            " out=etc_.jpg\n"
            "%23http://a.test/x\n"
            " dir=/save/相册/\n"
            " out=escape.jpg\n"
            " header=X: 1 b\n"
            "http://a.test/%E5%9B%BE\n"
            " dir=/save/相册/\n"
            " out=p.jpg\n"
            "http://a.test/6\n"
            " dir=/save/相册/\n"
            " out=6.jpg\n");
}

TEST_F(ListFiles, Aria2ListRefusesAFolderItCannotName) {
  job_.saveDir = u"/save/a\nb/";
  job_.picUrls = {u"http://a.test/1.jpg"};
  job_.fileNames = {u"1.jpg"};
  EXPECT_FALSE(WriteAria2List(job_, FromUtf8(dir.Slashed() + "list.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "list.txt"));
}

}  // namespace
}  // namespace tarnwick
