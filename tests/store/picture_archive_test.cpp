/*
 * Checks that rows given to PictureArchive::Record come back from Find and FindSame, also after a
 * reopen and through other connections. Open has to succeed before rows can be recorded, and it
 * makes the file when there is none. Lookup and replacement, three threads writing at once and
 * files that cannot be opened each have a test.
 */
#include "store/picture_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::TempDir;

// Values go in by position, so this depends on the field order of ArchivedPicture. Size and page
// are the same in each row.
ArchivedPicture Row(const std::string& address, const std::string& path, const std::string& sha,
                    int64_t at = 1000) {
  return ArchivedPicture{FromUtf8(address), FromUtf8(path), 3, sha, at, u"http://site/page"};
}

// A missing file is made; rows are found by address (newest first) and by digest within one
// folder (not below it); a row of the same address and path is replaced.
TEST(PictureArchive, RecordsAndFindsPictures) {
  TempDir dir;
  const std::u16string file = FromUtf8((dir.path() / "downloaded.sqlite").string());
  {
    // The inner scope destroys this archive, so the checks after it read what reached the disk.
    PictureArchive archive;
    ASSERT_TRUE(archive.Open(file)) << ToUtf8(archive.LastError());
    EXPECT_TRUE(archive.Find(u"http://a/1.jpg").empty());
    ASSERT_TRUE(archive.Record({Row("http://a/1.jpg", "/s/album/1.jpg", "aa", 1000),
                                Row("http://a/1.jpg", "/s/other/1.jpg", "aa", 2000),
                                Row("http://a/2.jpg", "/s/album/sub/2.jpg", "bb"),
                                Row("http://a/3.jpg", "/s/album/3.jpg", "bb")}));
  }
  PictureArchive archive;
  ASSERT_TRUE(archive.Open(file));
  const auto found = archive.Find(u"http://a/1.jpg");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, u"/s/other/1.jpg");
  EXPECT_EQ(found[0].savedAt, 2000);
  EXPECT_EQ(found[1].page, u"http://site/page");
  EXPECT_EQ(found[1].size, 3u);
  const auto same = archive.FindSame("bb", u"/s/album/");
  // Two rows have digest bb, but 2.jpg lies in a subfolder of the album.
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].path, u"/s/album/3.jpg");
  EXPECT_TRUE(archive.FindSame("aa", u"/s/none/").empty());
  // Same address and path as an earlier row, so its digest changes from bb to cc and no second row
  // appears.
  ASSERT_TRUE(archive.Record({Row("http://a/3.jpg", "/s/album/3.jpg", "cc")}));
  EXPECT_TRUE(archive.FindSame("bb", u"/s/album/").empty());
  EXPECT_EQ(archive.Find(u"http://a/3.jpg").size(), 1u);
  // Quotes and the like are values, never SQL.
  ASSERT_TRUE(archive.Record({Row("http://a/'); DROP TABLE pictures;--", "/s/album/x", "dd")}));
  EXPECT_EQ(archive.Find(u"http://a/'); DROP TABLE pictures;--").size(), 1u);
  EXPECT_EQ(archive.Find(u"http://a/1.jpg").size(), 2u);
}

// Two processes' worth of connections writing at once lose nothing: each waits for the other's
// transaction.
TEST(PictureArchive, WritersAtOnceLoseNothing) {
  TempDir dir;
  const std::u16string file = FromUtf8((dir.path() / "downloaded.sqlite").string());
  {
    // Makes the database before the threads start, so they compete over rows and not over creating
    // the file.
    PictureArchive first;
    ASSERT_TRUE(first.Open(file));
  }
  constexpr int kRows = 60;
  std::vector<std::thread> writers;
  // Each thread writes to its own element of a vector that is not resized, so no lock is needed.
  std::vector<int> failures(3, 0);
  for (int w = 0; w < 3; ++w) {
    // w is copied because the loop changes it while the thread runs.
    writers.emplace_back([&, w] {
      PictureArchive archive;
      if (!archive.Open(file)) {
        failures[w] = kRows;
        return;
      }
      for (int i = 0; i < kRows; ++i) {
        const std::string address = "http://a/" + std::to_string(w) + "-" + std::to_string(i);
        if (!archive.Record({Row(address, "/s/" + address.substr(9), "ee")})) {
          ++failures[w];
        }
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  PictureArchive archive;
  ASSERT_TRUE(archive.Open(file));
  for (int w = 0; w < 3; ++w) {
    EXPECT_EQ(failures[w], 0) << w;
    for (int i = 0; i < kRows; ++i) {
      EXPECT_EQ(
          archive.Find(FromUtf8("http://a/" + std::to_string(w) + "-" + std::to_string(i))).size(),
          1u);
    }
  }
}

TEST(PictureArchive, FileThatIsNoDatabaseIsNamedAsAnError) {
  TempDir dir;
  test::WriteFileBytes(dir.path() / "junk", std::string(4096, 'j'));
  PictureArchive archive;
  EXPECT_FALSE(archive.Open(FromUtf8((dir.path() / "junk").string())));
  EXPECT_FALSE(archive.LastError().empty());
  EXPECT_FALSE(archive.IsOpen());
  // SQLite can create a missing file but not a missing folder.
  EXPECT_FALSE(archive.Open(FromUtf8((dir.path() / "missing/x.sqlite").string())));
  EXPECT_FALSE(archive.Record({Row("http://a/1", "/s/1", "ff")}));
}

}  // namespace
}  // namespace tarnwick
