// The cookies.txt file shared by stores, threads and processes: files that are not read are not
// written, lines not taken stay, saves merge under a lock, links are followed.

#include "net/cookie_jar_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/cookie_store.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using State = CookieFileResult::State;

constexpr int64_t kFarFuture = 4102444800;  // 2100-01-01

Cookie Make(const std::string& name, const std::string& value, int64_t expires = kFarFuture) {
  Cookie cookie;
  cookie.domain = "example.com";
  cookie.name = name;
  cookie.value = value;
  cookie.expires = expires;
  return cookie;
}

std::string Line(const std::string& name, const std::string& value) {
  return ToNetscapeLine(Make(name, value)) + "\n";
}

// name -> value of the cookies a store holds.
std::map<std::string, std::string> Values(const CookieStore& store) {
  std::map<std::string, std::string> values;
  for (const Cookie& cookie : store.Cookies()) {
    values[cookie.name] = cookie.value;
  }
  return values;
}

// name -> value of the cookies a file holds, as a fresh store loads it.
std::map<std::string, std::string> FileValues(const std::filesystem::path& file) {
  CookieStore store;
  EXPECT_EQ(store.Load(FromUtf8(file.string())).state, State::kDone) << file;
  return Values(store);
}

std::u16string U16(const std::filesystem::path& path) {
  return FromUtf8(path.string());
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be read (or is no cookies.txt) is never written: Load says why and leaves
// the store as it was, and Save, with cookies to write, refuses it the same way.
TEST(CookieJarFile, FilesThatCannotBeReadAreNeverWritten) {
  TempDir dir;
  std::mt19937 random(20);
  std::string noise(4096, '\0');
  for (char& c : noise) {
    c = static_cast<char>(random());
  }
  WriteFileBytes(dir.path() / "noise.bin", noise);
  WriteFileBytes(dir.path() / "picture.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF\n\n");
  WriteFileBytes(dir.path() / "prose.txt", "Dear diary,\ntoday I signed in.\n");
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  {
    const int fd = open((dir.path() / "huge.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxCookieFileBytes) + 1), 0);  // sparse
    close(fd);
  }
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"noise.bin", "不是 Netscape cookies.txt 格式"},
      {"picture.jpg", "不是 Netscape cookies.txt 格式"},
      {"prose.txt", "不是 Netscape cookies.txt 格式"},
      {"folder", "不是普通文件"},
      {"fifo", "不是普通文件"},
      {"huge.txt", "文件大于 16 MiB"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path file = dir.path() / c.name;
    const std::string before = std::filesystem::is_regular_file(file) ? ReadFileBytes(file) : "";
    CookieStore store;
    store.Add(Make("kept", "1"));
    const CookieFileResult read = store.Load(U16(file));
    EXPECT_EQ(read.state, State::kFailed) << c.name;
    EXPECT_EQ(ToUtf8(read.reason), c.reason) << c.name;
    EXPECT_EQ(Values(store), (std::map<std::string, std::string>{{"kept", "1"}})) << c.name;
    const CookieFileResult saved = store.Save(U16(file));
    EXPECT_EQ(saved.state, State::kFailed) << c.name;
    EXPECT_EQ(ToUtf8(saved.reason), c.reason) << c.name;
    if (std::filesystem::is_regular_file(file)) {
      EXPECT_EQ(ReadFileBytes(file), before) << c.name;
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "fifo"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
  EXPECT_EQ(ToUtf8(CookieReadFailedText(u"/x/cookies.txt", u"Permission denied")),
            "无法读取 Cookie 文件：/x/cookies.txt（Permission denied）");

  // A file of comments or blank lines only is an empty jar, as is an empty file.
  for (const std::string text : {"", "\n\n", "# my cookies\n", "# HTTP Cookie File\r\n"}) {
    WriteFileBytes(dir.path() / "empty.txt", text);
    CookieStore store;
    EXPECT_EQ(store.Load(U16(dir.path() / "empty.txt")).state, State::kDone) << text;
  }
}

// Lines the store does not take as cookies are kept, byte for byte, by every save, and said.
TEST(CookieJarFile, LinesNotTakenAreKeptAsTheyWere) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "cookies.txt";
  const std::vector<std::string> notTaken = {
      "example.com\tFALSE\t/\tFALSE\t0\tn\tv\textra field",
      "example.com\tFALSE\t/\tFALSE\tnever\tbad\texpiry",
      "example.com\tFALSE\t/\tFALSE\t-5\tnegative\texpiry",
      std::string("example.com\tFALSE\t/\tFALSE\t0\tnul\tv") + '\0' + "lue",
      "example.com\tFALSE\t/\tFALSE\t0\tctrl\tbell\a",
      "example.com\tFALSE\tno-slash\tFALSE\t0\tpath\tv",
      "#HttpOnly_..bad.example\tFALSE\t/\tFALSE\t0\tdots\tv",
      "windows line\r",
  };
  const std::string comment = "# exported by a browser add-on";
  std::string text = "# Netscape HTTP Cookie File\n" + comment + "\n" + Line("first", "1");
  for (const std::string& line : notTaken) {
    text += line + "\n";
  }
  text += Line("last", "1");
  WriteFileBytes(file, text);

  CookieStore store;
  const CookieFileResult read = store.Load(U16(file));
  ASSERT_EQ(read.state, State::kDone) << ToUtf8(read.reason);
  EXPECT_EQ(read.cookies, 2u);
  EXPECT_EQ(read.unreadLines, notTaken.size());
  for (int round = 0; round < 2; ++round) {
    store.Add(Make("round" + std::to_string(round), "1"));
    const CookieFileResult saved = store.Save(U16(file));
    ASSERT_TRUE(saved.written) << ToUtf8(saved.reason);
    EXPECT_EQ(saved.unreadLines, notTaken.size());
    const std::string after = ReadFileBytes(file);
    for (const std::string& line : notTaken) {
      EXPECT_NE(after.find("\n" + line + "\n"), std::string::npos) << line;
    }
    EXPECT_NE(after.find("\n" + comment + "\n"), std::string::npos);
    // The explanation and the header once, however often it is saved.
    EXPECT_EQ(after.find("# Netscape HTTP Cookie File"),
              after.rfind("# Netscape HTTP Cookie File"));
    const size_t note = after.find("# Tarnwick did not take the lines below");
    EXPECT_NE(note, std::string::npos);
    EXPECT_EQ(note, after.rfind("# Tarnwick did not take the lines below"));
  }
  EXPECT_EQ(FileValues(file).size(), 4u);
  EXPECT_EQ(ParseCookieFile(ReadFileBytes(file)).keptLines.size(), notTaken.size() + 1);
}

// Save applies what this store changed since it read the file onto what the file holds now: the
// window loads five cookies, tarnwick-cli brings the file to nine, closing the window keeps the
// nine with the window's own changes. A cookie removed here stays removed. Where both changed
// one cookie, the window's change wins when it is newer than the file's last write, the file's
// otherwise. Afterwards the store holds the file's cookies too.
TEST(CookieJarFile, SavingMergesWithWhatTheFileHoldsNow) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "cookies.txt";
  std::string text;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    text += Line(name, "1");
  }
  WriteFileBytes(file, text);
  CookieStore window;
  CookieStore cli;
  ASSERT_EQ(window.Load(U16(file)).cookies, 5u);
  ASSERT_EQ(cli.Load(U16(file)).cookies, 5u);

  window.Add(Make("e", "window, before the other save"));
  // Past the file system's clock step, so that the save's time is after the change.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  for (const char* name : {"f", "g", "h", "i"}) {
    cli.Add(Make(name, "cli"));
  }
  cli.Add(Make("d", "cli"));
  cli.Add(Make("e", "cli"));
  ASSERT_TRUE(cli.Save(U16(file)).written);
  EXPECT_EQ(FileValues(file).size(), 9u);

  window.Add(Make("a", "window"));
  window.Add(Make("b", "", 1));  // the site deleted b
  window.Add(Make("d", "window"));
  window.Add(Make("new", "window"));
  const CookieFileResult saved = window.Save(U16(file));
  ASSERT_TRUE(saved.written) << ToUtf8(saved.reason);
  const std::map<std::string, std::string> expected = {
      {"a", "window"}, {"c", "1"},   {"d", "window"}, {"e", "cli"},     {"f", "cli"},
      {"g", "cli"},    {"h", "cli"}, {"i", "cli"},    {"new", "window"}};
  EXPECT_EQ(FileValues(file), expected);
  EXPECT_EQ(Values(window), expected);

  // The command line, which read the file before the window's save, removes nothing of it when
  // it saves a change of its own.
  cli.Add(Make("j", "cli"));
  ASSERT_TRUE(cli.Save(U16(file)).written);
  std::map<std::string, std::string> withJ = expected;
  withJ["j"] = "cli";
  EXPECT_EQ(FileValues(file), withJ);

  // Cookies of the file that expired are dropped on save, and an expired change counts as none.
  // A store that changed nothing leaves the file alone, whatever it holds.
  const std::string bytes = ReadFileBytes(file);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  CookieStore idle;
  ASSERT_TRUE(idle.Load(U16(file)).Ok());
  const CookieFileResult unchanged = idle.Save(U16(file));
  EXPECT_EQ(unchanged.state, State::kDone);
  EXPECT_FALSE(unchanged.written);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFileBytes(file), bytes);
}

// Stores in threads that each add cookies and save after each one, at once, on one file: the
// file ends with every cookie, and no temporary file is left.
TEST(CookieJarFile, StoresSavingAtOnceLoseNothing) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "cookies.txt";
  constexpr int kStores = 4;
  constexpr int kCookies = 25;
  std::vector<std::thread> threads;
  std::vector<int> failures(kStores, 0);
  for (int s = 0; s < kStores; ++s) {
    threads.emplace_back([&, s] {
      CookieStore store;
      if (!store.Load(U16(file)).Ok()) {
        ++failures[s];
      }
      for (int i = 0; i < kCookies; ++i) {
        store.Add(Make("s" + std::to_string(s) + "-" + std::to_string(i), "1"));
        failures[s] += store.Save(U16(file)).written ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, std::vector<int>(kStores, 0));
  EXPECT_EQ(FileValues(file).size(), static_cast<size_t>(kStores * kCookies));
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"cookies.txt"});
}

// A cookies.txt that is a symbolic link (through a chain, relative or not, even to a file not
// there yet) is followed: its target is replaced, mode 0600, and the links stay links.
TEST(CookieJarFile, LinksAreFollowedToTheirTarget) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "real");
  std::filesystem::create_directories(dir.path() / "work");
  const std::filesystem::path target = dir.path() / "real" / "jar.txt";
  WriteFileBytes(target, Line("old", "1"));
  const std::filesystem::path link = dir.path() / "work" / "cookies.txt";
  std::filesystem::create_symlink("../real/middle.txt", link);
  std::filesystem::create_symlink(target, dir.path() / "real" / "middle.txt");

  CookieStore store;
  ASSERT_EQ(store.Load(U16(link)).cookies, 1u);
  store.Add(Make("new", "1"));
  ASSERT_TRUE(store.Save(U16(link)).written);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "real" / "middle.txt"));
  EXPECT_EQ(FileValues(target), (std::map<std::string, std::string>{{"new", "1"}, {"old", "1"}}));
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(FolderNames(dir.path() / "real"), (std::vector<std::string>{"jar.txt", "middle.txt"}));

  const std::filesystem::path dangling = dir.path() / "work" / "later.txt";
  std::filesystem::create_symlink("../real/later-target.txt", dangling);
  EXPECT_EQ(store.Load(U16(dangling)).state, State::kMissing);
  store.Add(Make("later", "1"));
  ASSERT_TRUE(store.Save(U16(dangling)).written);
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(FileValues(dir.path() / "real" / "later-target.txt").count("later"), 1u);

  // A relative link in a folder reached through a link means what it means to the system.
  std::filesystem::create_directories(dir.path() / "deep" / "work");
  std::filesystem::create_directories(dir.path() / "deep" / "real");
  std::filesystem::create_directory_symlink(dir.path() / "deep" / "work", dir.path() / "alias");
  std::filesystem::create_symlink("../real/deep.txt", dir.path() / "deep" / "work" / "cookies.txt");
  store.Add(Make("deep", "1"));
  ASSERT_TRUE(store.Save(U16(dir.path() / "alias" / "cookies.txt")).written);
  EXPECT_EQ(FileValues(dir.path() / "deep" / "real" / "deep.txt").count("deep"), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "real" / "deep.txt"));
}

// A save waits for another process's lock on the file (flock), and a file that stays locked
// is given up with a reason; a file made only to be locked does not stay behind.
TEST(CookieJarFile, SaveWaitsForTheLockOfAnotherWriter) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "cookies.txt";
  WriteFileBytes(file, Line("old", "1"));
  const int held = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(held);
  });
  CookieStore store;
  store.Add(Make("new", "1"));
  const auto start = std::chrono::steady_clock::now();
  const CookieFileResult saved = store.Save(U16(file));
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  EXPECT_TRUE(saved.written) << ToUtf8(saved.reason);
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_EQ(FileValues(file), (std::map<std::string, std::string>{{"new", "1"}, {"old", "1"}}));

  const int again = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(again, LOCK_EX), 0);
  {
    LockedCookieFile locked;
    std::u16string reason;
    EXPECT_FALSE(locked.Open(file.string(), reason, std::chrono::milliseconds(100)));
    EXPECT_EQ(ToUtf8(reason), "另一个程序占用它已超过 10 秒");
  }
  close(again);
  {
    LockedCookieFile locked;
    std::u16string reason;
    ASSERT_TRUE(locked.Open((dir.path() / "new.txt").string(), reason));
    CookieFileContent content;
    EXPECT_EQ(locked.Read(content, reason), CookieFileRead::kMissing);
  }
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"cookies.txt"});
}

}  // namespace
}  // namespace tarnwick
