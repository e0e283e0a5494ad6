/*
 * Checks the decisions taken as the program starts: the address to show, the folders to work and
 * save in, and the rule database and shipped files to use. Many of the functions decide from texts
 * or from a StartUpPlaces filled by hand, so their cases are plain tables. The others work on real
 * files in a temporary folder, and one test changes the process environment and puts it back.
 * Working folders are passed and returned with a slash at their end.
 */
#include "window/start_up.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The functions under test take and return UTF-16 texts, while the tests build their paths with
// std::filesystem.
std::u16string U(const std::filesystem::path& path) {
  return FromUtf8(path.string());
}

TEST(StartUp, ClipboardTextBecomesTheAddressWhenItIsShortEnough) {
  const std::u16string long199(199, u'a');
  // The length counts after trimming: 199 letters between a blank and a tab are 201 characters and
  // still pass, while 200 bare letters do not. The text need not look like an address.
  const struct {
    std::u16string clipboard;
    std::optional<std::u16string> address;
  } cases[] = {
      {u"  http://h/p(*).html \r\n", u"http://h/p(*).html"},
      {u"不是网址", u"不是网址"},
      {long199, long199},
      {u" " + long199 + u"\t", long199},
      {std::u16string(200, u'a'), std::nullopt},
      {u"", std::nullopt},
      {u" \t\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressFromClipboard(c.clipboard), c.address) << ToUtf8(c.clipboard);
  }
}

TEST(StartUp, LineMarkersBecomeLineFeeds) {
  // An unclosed marker at the end stays as it is.
  EXPECT_EQ(ExpandLineMarkers(u"一[n]二[n][n]三[n"), u"一\n二\n\n三[n");
  EXPECT_EQ(ExpandLineMarkers(kStartUpNotice).find(u"[n]"), std::u16string::npos);
}

TEST(StartUp, PicturesFolderIsTheOneXdgNamesUnlessItIsHome) {
  // The line feed and a closing slash are dropped before the comparison with home, so "/home/u/"
  // counts as home too. xdg-user-dir answers with home when no folder is set, hence the empty
  // result. A relative path is refused as well.
  const struct {
    std::u16string output;
    std::u16string folder;
  } cases[] = {{u"/home/u/图片\n", u"/home/u/图片"},
               {u"/home/u/Pictures/\n", u"/home/u/Pictures"},
               {u"/home/u\n", u""},
               {u"/home/u/\n", u""},
               {u"", u""},
               {u"Pictures\n", u""}};
  for (const auto& c : cases) {
    EXPECT_EQ(PicturesFolderFrom(c.output, u"/home/u"), c.folder) << ToUtf8(c.output);
  }
}

TEST(StartUp, XdgUserDirNamesThePicturesFolderOfTheUser) {
  TempDir home;
  const std::filesystem::path config = home.path() / "config";
  std::filesystem::create_directories(config);
  WriteFileBytes(config / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/我的图片\"\n");
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv below, which may invalidate the pointer getenv returned. From then on
  // oldConfig only tells whether the variable was set.
  const std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::u16string output = RunXdgUserDirPictures();
  const StartUpPlaces places = ReadStartUpPlaces();
  // The environment is restored before the skip and the checks, so that no outcome leaves later
  // tests with the temporary home.
  setenv("HOME", oldHome.c_str(), 1);
  if (oldConfig) {
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  } else {
    // An unset variable must become unset again, which is not the same as an empty one.
    unsetenv("XDG_CONFIG_HOME");
  }
  if (output.empty()) {
    GTEST_SKIP() << "xdg-user-dir is not installed";
  }
  // The raw output still ends in a line feed; the folder taken from it does not.
  EXPECT_EQ(output, U(home.path() / "我的图片") + u"\n");
  EXPECT_EQ(places.picturesFolder, U(home.path() / "我的图片"));
  EXPECT_EQ(places.homeFolder, U(home.path()));
  EXPECT_EQ(places.configHome, U(config));
}

TEST(StartUp, WorkingFolderIsTheCurrentOneOnlyWhenItHoldsTheProgramsFiles) {
  TempDir dir;
  StartUpPlaces places;
  places.currentFolder = U(dir.path() / "cwd");
  places.configHome = U(dir.path() / "config");
  std::filesystem::create_directories(dir.path() / "cwd");
  // The current folder exists but is empty, so the choice falls on the program's folder under the
  // configuration home.
  EXPECT_EQ(ChooseWorkingFolder(places), U(dir.path() / "config" / "tarnwick") + u"/");
  // Each file is tried alone and removed afterwards, which shows that one of the three is enough,
  // even when empty.
  for (const char* file : {"soft.dat", "tarnwick.ini", "config.nrk"}) {
    WriteFileBytes(dir.path() / "cwd" / file, "");
    EXPECT_EQ(ChooseWorkingFolder(places), U(dir.path() / "cwd") + u"/") << file;
    std::filesystem::remove(dir.path() / "cwd" / file);
  }
  // A folder of that name does not count.
  std::filesystem::create_directories(dir.path() / "cwd" / "soft.dat");
  EXPECT_EQ(ChooseWorkingFolder(places), U(dir.path() / "config" / "tarnwick") + u"/");
}

// An installed program finds its files under <prefix>/share/tarnwick, wherever the prefix is;
// a program run from its build folder finds them beside itself first.
TEST(StartUp, ShippedFilesAreFoundFromTheProgramsOwnFolder) {
  TempDir dir;
  const std::filesystem::path prefix = dir.path() / "opt" / "装好的";
  const std::filesystem::path exe = prefix / "bin" / "tarnwick";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share" / "tarnwick");
  WriteFileBytes(prefix / "share" / "tarnwick" / "usage.html", "<html>");
  WriteFileBytes(prefix / "share" / "tarnwick" / "config.nrk", "rules");
  // The program file itself is not created; its path is all the search starts from.
  EXPECT_EQ(ShippedFilePath(kUsagePageFileName, exe),
            U(prefix / "share" / "tarnwick" / "usage.html"));
  EXPECT_EQ(ShippedFilePath(u"config.nrk", exe), U(prefix / "share" / "tarnwick" / "config.nrk"));
  WriteFileBytes(prefix / "bin" / "config.nrk", "beside");
  // The copy under share still exists, so this shows that the one beside the program wins.
  EXPECT_EQ(ShippedFilePath(u"config.nrk", exe), U(prefix / "bin" / "config.nrk"));
  // A folder of that name is no file; a name nothing ships is not found.
  std::filesystem::remove(prefix / "share" / "tarnwick" / "usage.html");
  std::filesystem::create_directories(prefix / "share" / "tarnwick" / "usage.html");
  // Not compared with an empty text: the search has more folders than these two, and one of them
  // may hold a usage page on the machine running the test.
  EXPECT_NE(ShippedFilePath(kUsagePageFileName, exe),
            U(prefix / "share" / "tarnwick" / "usage.html"));
  EXPECT_EQ(ShippedFilePath(u"nothing-ships-this.html", exe), u"");
}

TEST(StartUp, ProgramLooksBesideItselfThenInShare) {
  const auto dirs = ProgramDataDirs("/opt/tw/bin/tarnwick-cli");
  // Stops the test before the list is indexed if it is too short.
  ASSERT_GE(dirs.size(), 3u);
  EXPECT_EQ(dirs[0], std::filesystem::path("/opt/tw/bin"));
  EXPECT_EQ(dirs[1], std::filesystem::path("/opt/tw/share/tarnwick"));
}

TEST(StartUp, NewWorkingFolderGetsAWritableCopyOfTheShippedDatabase) {
  TempDir dir;
  const std::filesystem::path shipped = dir.path() / "share" / "config.nrk";
  std::filesystem::create_directories(shipped.parent_path());
  WriteFileBytes(shipped, "rules");
  // The shipped file is read-only, as an installed one may be. A copy that kept its mode could not
  // be changed by the user.
  std::filesystem::permissions(shipped, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
  const std::filesystem::path folder = dir.path() / "a" / "b" / "tarnwick";
  // None of the three levels a/b/tarnwick exists yet; all are created by this call.
  ASSERT_TRUE(PrepareWorkingFolder(U(folder) + u"/", U(shipped)));
  EXPECT_EQ(ReadFileBytes(folder / "config.nrk"), "rules");
  struct stat info {};
  ASSERT_EQ(stat((folder / "config.nrk").c_str(), &info), 0);
  // The mask leaves the permission bits and drops the file type. Database and folder are open to
  // their owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A database of the user's own is never replaced; a missing shipped one is no error.
  WriteFileBytes(folder / "config.nrk", "mine");
  EXPECT_TRUE(PrepareWorkingFolder(U(folder) + u"/", U(shipped)));
  EXPECT_EQ(ReadFileBytes(folder / "config.nrk"), "mine");
  EXPECT_TRUE(PrepareWorkingFolder(U(dir.path() / "c") + u"/", U(dir.path() / "none")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "c" / "config.nrk"));
  // A file where the folder should be.
  WriteFileBytes(dir.path() / "file", "");
  // The parent is a regular file, so the folder cannot be created, whatever rights the user has.
  EXPECT_FALSE(PrepareWorkingFolder(U(dir.path() / "file" / "tarnwick") + u"/", U(shipped)));
}

TEST(StartUp, SavePathIsTheCurrentFolderUnlessThatIsHomeOrReadOnly) {
  // Home counts as home with or without a closing slash. Without a known pictures folder the path
  // becomes "Pictures" under home. The root folder is kept like any other writable one.
  const struct {
    std::u16string current;
    bool writable;
    std::u16string pictures;
    std::u16string expected;
  } cases[] = {
      {u"/work/album", true, u"/home/u/图片", u"/work/album"},
      {u"/", true, u"/home/u/图片", u"/"},
      {u"/home/u", true, u"/home/u/图片", u"/home/u/图片"},
      {u"/home/u/", true, u"", u"/home/u/Pictures"},
      {u"/usr", false, u"/home/u/图片", u"/home/u/图片"},
      {u"/usr", false, u"", u"/home/u/Pictures"},
  };
  for (const auto& c : cases) {
    StartUpPlaces places;
    places.currentFolder = c.current;
    places.currentFolderWritable = c.writable;
    places.homeFolder = u"/home/u";
    places.picturesFolder = c.pictures;
    EXPECT_EQ(ChooseSavePath(places), c.expected) << ToUtf8(c.current);
  }
}

TEST(StartUp, DatabaseIsTheConfiguredOneThenTheWorkingFoldersThenTheShippedOne) {
  TempDir dir;
  const std::u16string folder = U(dir.path()) + u"/";
  // A configured path is returned as given, though the test never creates that file.
  EXPECT_EQ(ChooseDatabasePath(u"/etc/rules.nrk", folder, u"/usr/share/x.nrk"), u"/etc/rules.nrk");
  EXPECT_EQ(ChooseDatabasePath(u"", folder, u"/usr/share/x.nrk"), u"/usr/share/x.nrk");
  // With neither a configured nor a shipped database, the result names a file in the working
  // folder that does not exist yet.
  EXPECT_EQ(ChooseDatabasePath(u"", folder, u""), folder + u"config.nrk");
  // Once the working folder has its own database, it goes before the shipped one that was chosen
  // above.
  WriteFileBytes(dir.path() / "config.nrk", "");
  EXPECT_EQ(ChooseDatabasePath(u"", folder, u"/usr/share/x.nrk"), folder + u"config.nrk");
}

}  // namespace
}  // namespace tarnwick
