#include "job/picture_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "download/download_job.h"
#include "net/network.h"
#include "tests/job/recording_observer.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// A request whose steps are run one by one on session.
JobRequest WithSession(NetworkSession& session) {
  JobRequest request;
  request.network = &session;
  return request;
}

class EnginePictureListTest : public ::testing::Test {
 protected:
  void SetUp() override { job_.list.StartList(FromUtf8(dir_.Slashed())); }

  void Configure(void (*edit)(AppSettings&)) { edit(request_.settings); }

  // Adds the addresses as the page loop does: nameText is the next picture number.
  void Add(const std::vector<std::u16string>& addresses) {
    for (const std::u16string& address : addresses) {
      const std::string number = std::to_string(job_.list.picUrls.size() + 1);
      AddPicture(job_, address, FromUtf8(number), u"");
    }
  }

  std::vector<std::u16string> Names() const { return job_.list.fileNames; }

  NetworkSession network_;
  TempDir dir_;
  JobRequest request_ = WithSession(network_);
  test::RecordingObserver observer_;
  RunningJob job_{request_, observer_};
};

TEST_F(EnginePictureListTest, DefaultSettingsNumberThePicturesIntoTheAlbumFolder) {
  job_.albumName = u"Trip";
  Add({u"http://h/a.jpg", u"http://h/b.png", u"http://h/c"});
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"1.jpg", u"2.jpg", u"3.jpg"}));
  EXPECT_EQ(job_.list.saveDir, FromUtf8(dir_.Slashed() + "Trip/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "Trip"));
  EXPECT_EQ(job_.list.picUrls.back(), u"http://h/c");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(job_.list.HeaderOf(i), u"");
  }
  EXPECT_EQ(observer_.StatusHistory(),
            (std::vector<std::u16string>{u"已获取到1张图片信息", u"已获取到2张图片信息",
                                         u"已获取到3张图片信息"}));
}

struct NamingCase {
  const char* label;
  uint8_t nameMode;
  const char16_t* prefix;
  const char16_t* suffix;
  const char16_t* find;
  const char16_t* replace;
  std::vector<std::u16string> addresses;
  std::vector<std::u16string> expected;
};

// Names the case in test output (and keeps its pointers out of the registered test names).
void PrintTo(const NamingCase& c, std::ostream* out) {
  *out << c.label;
}

class EngineNamingTest : public EnginePictureListTest,
                         public ::testing::WithParamInterface<NamingCase> {};

TEST_P(EngineNamingTest, BuildsTheFileNames) {
  const NamingCase& c = GetParam();
  AppSettings settings;
  settings.nameMode = c.nameMode;
  SetFieldText(settings.namePrefix, c.prefix);
  SetFieldText(settings.nameSuffix, c.suffix);
  SetFieldText(settings.nameFind, c.find);
  SetFieldText(settings.nameReplace, c.replace);
  request_.settings = settings;
  job_.albumName = u"Trip";
  Add(c.addresses);
  EXPECT_EQ(Names(), c.expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineNamingTest,
    ::testing::Values(
        NamingCase{"album in prefix",
                   0,
                   u"?1_",
                   u"",
                   u"",
                   u"",
                   {u"http://h/x", u"http://h/y"},
                   {u"Trip_1.jpg", u"Trip_2.jpg"}},
        NamingCase{
            "number marker in suffix", 0, u"", u"-?2", u"", u"", {u"http://h/x"}, {u"1-1.jpg"}},
        NamingCase{
            "disabled mode 1 numbers too", 1, u"", u"", u"", u"", {u"http://h/a.gif"}, {u"1.jpg"}},
        NamingCase{"address with query",
                   2,
                   u"",
                   u"",
                   u"",
                   u"",
                   {u"http://h/a/pic.jpg?w=100"},
                   {u"pic.jpgw=100.jpg"}},
        NamingCase{"same name twice",
                   2,
                   u"",
                   u"",
                   u"",
                   u"",
                   {u"http://h/a/x.jpg", u"http://h/b/x.jpg", u"http://h/c/x.jpg"},
                   {u"x.jpg", u"x (1).jpg", u"x (2).jpg"}},
        NamingCase{"picture extensions kept as written",
                   2,
                   u"p_",
                   u"_s",
                   u"",
                   u"",
                   {u"http://h/logo.png", u"http://h/a.JPG", u"http://h/b/a.JPG", u"http://h/a.php",
                    u"http://h/.png", u"http://h/v.webp"},
                   {u"p_logo_s.png", u"p_a_s.JPG", u"p_a_s (1).JPG", u"p_a.php_s.jpg",
                    u"p_.png_s.jpg", u"p_v_s.webp"}},
        NamingCase{"no slash or only a leading one",
                   2,
                   u"",
                   u"",
                   u"",
                   u"",
                   {u"pic", u"/pic"},
                   {u"1.jpg", u"2.jpg"}},
        NamingCase{
            "pairwise replacement", 0, u"ab", u"", u"a|b", u"x|y", {u"http://h/p"}, {u"xy1.jpg"}},
        NamingCase{"a later built name equal to an earlier unique name",
                   2,
                   u"",
                   u"",
                   u"",
                   u"",
                   {u"http://h/1/n", u"http://h/2/n", u"http://h/n (1)"},
                   {u"n.jpg", u"n (1).jpg", u"n (1) (1).jpg"}}));

TEST_F(EnginePictureListTest, AddressEndingInSlashFallsBackToTheTimeStamp) {
  Configure([](AppSettings& s) { s.nameMode = 2; });
  Add({u"http://h/a/", u"http://h/b/"});
  const std::vector<std::u16string> names = Names();
  ASSERT_EQ(names.size(), 2u);
  ASSERT_EQ(names[0].size(), 18u);  // YYYYmmddHHMMSS.jpg
  EXPECT_TRUE(names[1] == names[0].substr(0, 14) + u" (1).jpg" || names[1].size() == 18u);
}

TEST_F(EnginePictureListTest, AlbumFolderFromPrefixSuffixAndMode) {
  struct Case {
    uint8_t albumMode;
    const char16_t* prefix;
    const char16_t* suffix;
    std::string folder;  // "" = none
  };
  for (const Case& c : {Case{0, u"2013-", u"", "2013-Trip/"}, Case{1, u"", u"", ""},
                        Case{1, u"set?2", u"?1", "set11/"}, Case{0, u"", u" /x", "Trip x/"}}) {
    SetUp();
    AppSettings settings;
    settings.albumMode = c.albumMode;
    SetFieldText(settings.albumPrefix, c.prefix);
    SetFieldText(settings.albumSuffix, c.suffix);
    request_.settings = settings;
    job_.albumName = u"Trip";
    Add({u"http://h/a.jpg", u"http://h/b.jpg"});
    EXPECT_EQ(ToUtf8(job_.list.saveDir), dir_.Slashed() + c.folder) << c.folder;
    EXPECT_TRUE(std::filesystem::is_directory(ToUtf8(job_.list.saveDir)));
  }
}

TEST_F(EnginePictureListTest, SourceNameFileHoldsOneUtf16LineEachInTheAlbumFolder) {
  Configure([](AppSettings& s) {
    s.options = OPT_SOURCE_NAME_FILE;
    SetFieldText(s.albumPrefix, u"2013-");
  });
  job_.albumName = u"Trip";
  Add({u"http://h/a.jpg", u"http://h/b.jpg", u"http://h/c.jpg"});
  const std::filesystem::path file = dir_.path() / "2013-Trip" / "Trip.txt";
  EXPECT_FALSE(std::filesystem::exists(file));  // written whole when the listing ends
  WriteSourceNames(job_);
  const std::string expected(
      "\xFF\xFE"
      "1\0\r\0\n\0"
      "2\0\r\0\n\0"
      "3\0\r\0\n\0",
      20);
  EXPECT_EQ(ReadFileBytes(file), expected);
  EXPECT_TRUE(job_.failedFiles.empty());
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::none);

  // A new job replaces the file with its own lines, also when the file went missing during the
  // run: no line is lost.
  SetUp();
  Add({u"http://h/a.jpg"});
  std::filesystem::remove(file);
  Add({u"http://h/b.jpg"});
  WriteSourceNames(job_);
  EXPECT_EQ(ReadFileBytes(file), expected.substr(0, 14));
  EXPECT_TRUE(job_.failedFiles.empty());
  // Nothing more to write: the lines went with the file.
  WriteSourceNames(job_);
  EXPECT_EQ(ReadFileBytes(file), expected.substr(0, 14));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left
}

TEST_F(EnginePictureListTest, SourceNameFileThatCannotBeCreatedIsReportedOnce) {
  Configure([](AppSettings& s) {
    s.options = OPT_SOURCE_NAME_FILE;
    s.albumMode = 1;
  });
  job_.albumName = u"Trip";
  // A folder in the file's place: it can be neither created nor opened, whoever runs this.
  std::filesystem::create_directory(dir_.path() / "Trip.txt");
  Add({u"http://h/a.jpg", u"http://h/b.jpg"});
  WriteSourceNames(job_);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"1.jpg", u"2.jpg"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "Trip.txt"));
  ASSERT_EQ(job_.failedFiles.size(), 1u);
  const std::u16string path = FromUtf8(dir_.Slashed() + "Trip.txt");
  EXPECT_EQ(job_.failedFiles[0].path, path);
  EXPECT_EQ(job_.failedFiles[0].reason, u"无法写入文件：Is a directory");
  EXPECT_EQ(observer_.StatusHistory().back(),
            u"无法写入：" + path + u"（无法写入文件：Is a directory）");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left
}

// A link or a pipe in the file's place is replaced by the file: nothing is written where the
// link points, and the run does not wait for a reader of the pipe.
TEST_F(EnginePictureListTest, SourceNameFileReplacesALinkOrAPipeInItsPlace) {
  Configure([](AppSettings& s) {
    s.options = OPT_SOURCE_NAME_FILE;
    s.albumMode = 1;
  });
  job_.albumName = u"Trip";
  TempDir outside;
  test::WriteFileBytes(outside.path() / "kept.txt", "kept");
  const std::filesystem::path file = dir_.path() / "Trip.txt";
  const std::string expected(
      "\xFF\xFE"
      "1\0\r\0\n\0",
      8);
  for (const char* place : {"link", "dangling link", "pipe"}) {
    SCOPED_TRACE(place);
    SetUp();
    std::filesystem::remove(file);
    if (std::string_view(place) == "pipe") {
      ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink(
          outside.path() / (std::string_view(place) == "link" ? "kept.txt" : "new.txt"), file);
    }
    // Without a reader, a pipe opened for writing would hold the run: one is there after a
    // while, so that a test that fails still ends.
    std::atomic<bool> written = false;
    std::thread reader([&] {
      for (int i = 0; i < 2000 && !written; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const int fd = written ? -1 : open(file.c_str(), O_RDONLY | O_NONBLOCK);
      while (!written) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (fd >= 0) {
        close(fd);
      }
    });
    Add({u"http://h/a.jpg"});
    WriteSourceNames(job_);
    written = true;
    reader.join();
    EXPECT_TRUE(job_.failedFiles.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_EQ(ReadFileBytes(file), expected);
    EXPECT_EQ(ReadFileBytes(outside.path() / "kept.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "new.txt"));
  }
}

// The album name was cleaned when the page gave it; the folder's cleaning decodes only the
// prefix and suffix, so what the title wrote as an entity stays in the name as written.
TEST_F(EnginePictureListTest, AlbumFolderDoesNotDecodeTheTitleAgain) {
  Configure([](AppSettings& s) {
    SetFieldText(s.albumPrefix, u"&lt;");
    SetFieldText(s.albumSuffix, u"&amp;");
  });
  job_.albumName = u"&quot; .. &quot;";  // from the title "&amp;quot; .. &amp;quot;"
  Add({u"http://h/a.jpg"});
  EXPECT_EQ(job_.list.saveDir, FromUtf8(dir_.Slashed()) + u"&quot; .. &quot;&/");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "&quot; .. &quot;&"));
}

TEST_F(EnginePictureListTest, AbsoluteNameTextIsTheNameItself) {
  AddPicture(job_, u"http://h/a", u"/data/pics/7", u"");
  AddPicture(job_, u"http://h/b", u"/data/pics/7", u"H: v");
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"/data/pics/7.jpg", u"/data/pics/7 (1).jpg"}));
  EXPECT_EQ(job_.list.HeaderOf(0), u"");
  EXPECT_EQ(job_.list.HeaderOf(1), u"H: v");
}

// A 300-character Chinese title (900 bytes in UTF-8) would exceed the 255-byte name limit.
TEST_F(EnginePictureListTest, LongTitleIsShortenedToFitTheFileSystem) {
  std::u16string title;
  for (int i = 0; i < 300; ++i) {
    title += u"风";
  }
  title += u"\U0001F600";  // a surrogate pair at the end must not be split either
  Configure([](AppSettings& s) { SetFieldText(s.namePrefix, u"?1"); });
  job_.albumName = title;
  Add({u"http://h/a.jpg", u"http://h/b.jpg"});
  const DownloadJob& job = job_.list;
  const std::filesystem::path album = ToUtf8(job.saveDir);
  EXPECT_TRUE(std::filesystem::is_directory(album));
  const std::string folder = album.parent_path().filename().string();
  EXPECT_LE(folder.size(), kMaxNameBytes);
  EXPECT_GT(folder.size(), kMaxNameBytes - 3);
  EXPECT_EQ(FromUtf8(folder), title.substr(0, folder.size() / 3));
  for (const std::u16string& name : job.fileNames) {
    const std::string bytes = ToUtf8(name);
    EXPECT_LE(bytes.size(), kMaxNameBytes);
    EXPECT_EQ(bytes.find("\xEF\xBF\xBD"), std::string::npos) << "split character";
  }
  ASSERT_EQ(job.fileNames.size(), 2u);
  EXPECT_EQ(job.fileNames[1].substr(job.fileNames[1].size() - 8), u" (1).jpg");
  EXPECT_EQ(job.fileNames[1].substr(0, 3), u"风风风");
}

// A second run into the same album keeps the first run's files: names already on disk are
// passed over, unless existing files are to be skipped (the picture then keeps its name).
TEST_F(EnginePictureListTest, NamesOnDiskArePassedOverUnlessExistingFilesAreSkipped) {
  job_.albumName = u"Trip";
  std::filesystem::create_directory(dir_.path() / "Trip");
  test::WriteFileBytes(dir_.path() / "Trip" / "1.jpg", "old");
  test::WriteFileBytes(dir_.path() / "Trip" / "1 (1).jpg", "old");
  std::filesystem::create_directory(dir_.path() / "Trip" / "2.jpg");
  Add({u"http://h/a.jpg", u"http://h/b.jpg", u"http://h/c.jpg"});
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"1 (2).jpg", u"2 (1).jpg", u"3.jpg"}));

  job_.list.StartList(FromUtf8(dir_.Slashed()));
  AppConfig config;
  config.skipExisting = true;
  request_.config = config;
  Add({u"http://h/a.jpg", u"http://h/b.jpg"});
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"1.jpg", u"2.jpg"}));
}

// A name's next form goes on from the last one it was given, past the names on disk and those
// the list holds from other wanted names; a new job looks from the name itself again.
TEST_F(EnginePictureListTest, RepeatedNamesGoOnFromTheirLastNumber) {
  Configure([](AppSettings& s) { s.nameMode = 2; });
  job_.albumName = u"Trip";
  const std::filesystem::path album = dir_.path() / "Trip";
  std::filesystem::create_directory(album);
  for (const char* name : {"x (2).jpg", "x (3).jpg", "x (6).jpg", "n (1).jpg", "x (1500).jpg"}) {
    test::WriteFileBytes(album / name, "old");
  }
  const std::vector<std::u16string> addresses{
      u"http://h/1/x.jpg", u"http://h/1/n",       u"http://h/2/x.jpg", u"http://h/2/n",
      u"http://h/3/x.jpg", u"http://h/n (1)",     u"http://h/4/x.jpg", u"http://h/3/n",
      u"http://h/5/x.jpg", u"http://h/x (8).jpg", u"http://h/6/x.jpg"};
  const std::vector<std::u16string> expected{
      u"x.jpg",     u"n.jpg",     u"x (1).jpg", u"n (2).jpg", u"x (4).jpg", u"n (1) (1).jpg",
      u"x (5).jpg", u"n (3).jpg", u"x (7).jpg", u"x (8).jpg", u"x (9).jpg"};
  for (int job = 0; job < 2; ++job) {
    job_.list.StartList(FromUtf8(dir_.Slashed()));
    Add(addresses);
    EXPECT_EQ(Names(), expected) << "job " << job;
  }

  // A name given as a whole path is looked up where it points.
  const std::u16string whole = FromUtf8((album / "x (2)").string());
  AddPicture(job_, u"http://h/w", whole, u"");
  EXPECT_EQ(Names().back(), whole + u" (1).jpg");

  // Many pictures of one name: the n-th takes " (n)" and goes past the one on disk.
  job_.list.StartList(FromUtf8(dir_.Slashed()));
  const std::vector<std::u16string> same(3000, u"http://h/a/x.jpg");
  Add(same);
  const std::vector<std::u16string> names = Names();
  ASSERT_EQ(names.size(), same.size());
  size_t n = 0;
  for (const std::u16string& name : names) {
    while (n == 2 || n == 3 || n == 6 || n == 1500) {
      ++n;
    }
    const std::u16string want =
        n == 0 ? std::u16string(u"x.jpg") : u"x (" + FromUtf8(std::to_string(n)) + u").jpg";
    ASSERT_EQ(name, want);
    ++n;
  }
  EXPECT_EQ(test::ReadFileBytes(album / "x (1500).jpg"), "old");
}

TEST(EngineFitNameTest, ShortensAtCharacterBoundaries) {
  struct Case {
    std::u16string stem;
    std::u16string tail;
    size_t maxBytes;
    std::u16string expected;
  };
  for (const Case& c :
       {Case{u"abcdef", u".jpg", 8, u"abcd.jpg"}, Case{u"风风风", u".jpg", 10, u"风风.jpg"},
        Case{u"风风风", u".jpg", 9, u"风.jpg"}, Case{u"a\U0001F600", u"", 4, u"a"},
        Case{u"a\U0001F600", u"", 5, u"a\U0001F600"},
        Case{u"short", u" (12).jpg", 255, u"short (12).jpg"},
        Case{u"abc", u"toolongtail", 4, u"toolongtail"}}) {
    EXPECT_EQ(FitName(c.stem, c.tail, c.maxBytes), c.expected) << ToUtf8(c.stem);
  }
}

}  // namespace
}  // namespace tarnwick
