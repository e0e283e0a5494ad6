#include "download/stale_temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "download/download_job.h"
#include "net/http_fetcher.h"
#include "net/network.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/file_io.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

TEST(IsHiddenTempName, MatchesOnlyTheTwoMarkedTemporaryPatterns) {
  struct Case {
    const char* name;
    bool temp;
  };
  const Case cases[] = {
      {".a.jpg.tarnwick-part-x1Y2z3", true},
      {".a.tarnwick-part-abcdef", true},
      {".旅行.jpg.tarnwick-part-000000", true},
      {".. .tarnwick-part-abcdef", true},  // the name ". "
      {".list.lst.tarnwick-tmp-1234-0", true},
      {".a.tarnwick-tmp-4194304-4294967295", true},
      {".a.tarnwick-part-1.tarnwick-tmp-12-3", true},
      {".a.part-1.tarnwick-tmp-12-3", true},
      // Names a user or another program may give: never ours without the marker.
      {".mydiary.part-abc123", false},
      {".a.jpg.part-x1Y2z3", false},
      {".list.lst.tmp-1234-0", false},
      {".a.tarnwick.part-abcdef", false},
      {".a.tarnwickpart-abcdef", false},
      {".a-tarnwick-part-abcdef", false},
      {".a.TARNWICK-part-abcdef", false},
      {"a.tarnwick-part-abcdef", false},  // not hidden
      {".a.tarnwick-part-", false},
      {".a.tarnwick-part-abcde", false},    // five characters
      {".a.tarnwick-part-abcdefg", false},  // seven
      {".a.tarnwick-part-abc_ef", false},
      {".a.tarnwick-part-abc.ef", false},
      {".a.tarnwick-PART-abcdef", false},
      {".tarnwick-part-abcdef", false},    // no name
      {"..tarnwick-part-abcdef", false},   // the name "."
      {"...tarnwick-part-abcdef", false},  // the name ".."
      {".a.tarnwick-part-abcdef~", false},
      {".a.tarnwick-tmp-1-", false},
      {".a.tarnwick-tmp--1", false},
      {".a.tarnwick-tmp-1", false},
      {".a.tarnwick-tmp-1-2x", false},
      {".a.tarnwick-tmp-a-2", false},
      {".a.tarnwick-tmp-12345678901-1", false},  // eleven digits
      {".a.tarnwick-tmp-1-12345678901", false},
      {".tarnwick-tmp-1-2", false},
      {".a.tarnwick-tmp.1-2", false},
      // The kept part of a picture to be resumed.
      {".a.jpg.tarnwick-resume", true},
      {".tarnwick-resume", false},
      {".a.jpg.tarnwick-resumed", false},
      {".a.jpg.resume", false},
      {"", false},
      {".", false},
      {"..", false},
      {"photo.jpg", false},
      {".hidden", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsHiddenTempName(c.name), c.temp) << c.name;
  }
}

// The names the two writers really make are the ones the sweep takes.
TEST(IsHiddenTempName, MatchesTheNamesTheWritersMake) {
  EXPECT_TRUE(IsHiddenTempName(HiddenTempName("a.lst", "tmp-12-3")));
  EXPECT_TRUE(IsHiddenTempName(HiddenTempName(std::string(300, 'n') + ".jpg", "part-abc123")));
}

timespec CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

timespec Shifted(timespec time, long seconds) {
  time.tv_sec += seconds;
  return time;
}

void SetModified(const fs::path& path, const timespec& time) {
  const timespec times[2] = {time, time};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class StaleTempFilesTest : public testing::Test {
 protected:
  // A file in the folder, last modified `age` seconds before the run's start (after it when
  // negative).
  fs::path Make(const std::string& name, long age = 3600) {
    const fs::path path = Folder() / name;
    WriteFileBytes(path, "partial");
    SetModified(path, Shifted(start_, -age));
    return path;
  }
  fs::path Folder() const { return dir_.path() / "save"; }
  void SetUp() override { fs::create_directory(Folder()); }

  TempDir dir_;
  const timespec start_ = CoarseNow();
};

TEST_F(StaleTempFilesTest, RemovesOnlyOldUnlockedRegularFilesOfThePatterns) {
  Make(".a.jpg.tarnwick-part-x1Y2z3");
  Make(".a.lst.tarnwick-tmp-1234-0");
  Make(".new.jpg.tarnwick-part-abcdef", -60);
  Make(".now.lst.tarnwick-tmp-1-1", 0);  // modified at the start itself
  // Locked through another open of the file, as a writer in this process would hold it.
  const fs::path locked = Make(".locked.jpg.tarnwick-part-aaaaaa");
  const int writer = open(locked.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  // Look-alikes and the user's own files, as old as the stale ones: a diary's backup, and the
  // temporary names of other programs (and of this one before its names were marked).
  for (const char* name :
       {".mydiary.part-abc123", ".a.jpg.part-x1Y2z3", ".a.lst.tmp-1234-0", "a.tarnwick-part-abcdef",
        ".a.tarnwick-part-abcdefg", "photo.jpg", ".hidden"}) {
    Make(name);
  }
  // A link with a temporary name, to an old temporary file outside the folder.
  const fs::path outside = dir_.path() / ".outside.tarnwick-part-abcdef";
  WriteFileBytes(outside, "x");
  SetModified(outside, Shifted(start_, -3600));
  fs::create_symlink(outside, Folder() / ".link.jpg.tarnwick-part-abcdef");
  SetModified(Folder() / ".link.jpg.tarnwick-part-abcdef", Shifted(start_, -3600));
  // A folder with a temporary name, holding an old temporary file; a pipe that would block.
  const fs::path inner = Folder() / ".dir.jpg.tarnwick-part-abcdef";
  fs::create_directory(inner);
  WriteFileBytes(inner / ".b.jpg.tarnwick-part-abcdef", "x");
  SetModified(inner / ".b.jpg.tarnwick-part-abcdef", Shifted(start_, -3600));
  SetModified(inner, Shifted(start_, -3600));
  ASSERT_EQ(mkfifo((Folder() / ".pipe.lst.tarnwick-tmp-1-2").c_str(), 0600), 0);
  SetModified(Folder() / ".pipe.lst.tarnwick-tmp-1-2", Shifted(start_, -3600));

  EXPECT_EQ(RemoveStaleTempFiles(Folder().string(), start_), 2u);
  EXPECT_EQ(Names(Folder()),
            (std::vector<std::string>{
                ".a.jpg.part-x1Y2z3", ".a.lst.tmp-1234-0", ".a.tarnwick-part-abcdefg",
                ".dir.jpg.tarnwick-part-abcdef", ".hidden", ".link.jpg.tarnwick-part-abcdef",
                ".locked.jpg.tarnwick-part-aaaaaa", ".mydiary.part-abc123",
                ".new.jpg.tarnwick-part-abcdef", ".now.lst.tarnwick-tmp-1-1",
                ".pipe.lst.tarnwick-tmp-1-2", "a.tarnwick-part-abcdef", "photo.jpg"}));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(inner / ".b.jpg.tarnwick-part-abcdef"));

  // Once its writer has closed it, the old file goes.
  close(writer);
  EXPECT_EQ(RemoveStaleTempFiles(Folder().string(), start_), 1u);
  EXPECT_FALSE(fs::exists(locked));
  EXPECT_EQ(RemoveStaleTempFiles((dir_.path() / "missing").string(), start_), 0u);
}

// A kept part is for the next runs: it goes only when it has not changed for a week before the
// run (and no one holds it). The sweep tells whether one is left.
TEST_F(StaleTempFilesTest, KeptPartGoesOnlyAfterAWeek) {
  Make(".day.jpg.tarnwick-resume", 24 * 3600);
  Make(".week.jpg.tarnwick-resume", kKeptPartSeconds + 60);
  Make(".a.jpg.tarnwick-part-x1Y2z3");
  bool keptLeft = false;
  EXPECT_EQ(RemoveStaleTempFiles(Folder().string(), start_, &keptLeft), 2u);
  EXPECT_EQ(Names(Folder()), std::vector<std::string>{".day.jpg.tarnwick-resume"});
  EXPECT_TRUE(keptLeft);
  fs::remove(Folder() / ".day.jpg.tarnwick-resume");
  Make(".b.jpg.tarnwick-part-x1Y2z3");
  Make("resume.jpg");
  EXPECT_EQ(RemoveStaleTempFiles(Folder().string(), start_, &keptLeft), 1u);
  EXPECT_FALSE(keptLeft);
  EXPECT_EQ(RemoveStaleTempFiles((dir_.path() / "missing").string(), start_, &keptLeft), 0u);
  EXPECT_FALSE(keptLeft);
}

// Another process writing the file keeps it; killed with SIGKILL, it leaves the file unlocked.
TEST_F(StaleTempFilesTest, FileOfAKilledProcessGoesOnceItsLockIsGone) {
  const fs::path file = Make(".pic.jpg.tarnwick-part-k9k9k9");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(file.c_str(), O_WRONLY);
    const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) {
      _exit(1);
    }
    for (;;) {
      pause();
    }
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 1);

  EXPECT_EQ(RemoveStaleTempFiles(Folder().string(), start_), 0u);
  EXPECT_TRUE(fs::exists(file));

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(RemoveStaleTempFiles(Folder().string(), start_), 1u);
  EXPECT_FALSE(fs::exists(file));
}

// The job sweeps its picture folder (the save folder or an album folder in it), and nothing
// outside the save folder.
TEST_F(StaleTempFilesTest, JobSweepsItsPictureFolderInsideTheSaveFolderOnly) {
  fs::create_directory(Folder() / "album");
  fs::create_directory(dir_.path() / "other");
  struct Case {
    std::string saveDir;
    bool swept;
  };
  const Case cases[] = {
      {Folder().string() + "/", true},
      {(Folder() / "album").string() + "/", true},
      {(Folder() / "..").string() + "/other/", false},
  };
  for (const Case& c : cases) {
    const fs::path stale = fs::path(c.saveDir) / ".1.jpg.tarnwick-part-abc123";
    WriteFileBytes(stale, "partial");
    SetModified(stale, Shifted(start_, -3600));
    DownloadJob job;
    job.StartList(FromUtf8(Folder().string() + "/"));
    job.saveDir = FromUtf8(c.saveDir);
    EXPECT_EQ(RemoveStaleTempFiles(job), c.swept ? 1u : 0u) << c.saveDir;
    EXPECT_EQ(fs::exists(stale), !c.swept) << c.saveDir;
  }
}

// A picture being downloaded keeps its temporary file, however old its time, for as long as the
// transfer runs.
// On the route of file systems without unnamed files, where a download's body has a name.
TEST_F(StaleTempFilesTest, FileOfARunningDownloadIsKept) {
  NetworkSession network;
  network.SetUnnamedPartFiles(false);
  test::HttpTestServer server;
  server.Route("/slow.jpg", [](const test::TestRequest&, test::TestResponse& response) {
    response.body = std::string(1000, 'p');
    response.stallAfterBytes = 10;
  });
  CancelToken cancel;
  HttpRequest request(FromUtf8(server.Url("/slow.jpg")), FromUtf8((Folder() / "pic.jpg").string()),
                      60000);
  request.retryCount = 1;
  request.retryDelaySec = 0;
  std::thread download([&] {
    HttpFetcher fetcher;
    Fetch(network, request, fetcher, &cancel);
  });
  fs::path part;
  for (int i = 0; i < 300 && part.empty(); ++i) {
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder())) {
      std::error_code error;
      if (IsHiddenTempName(entry.path().filename().string()) && entry.file_size(error) == 10) {
        part = entry.path();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!part.empty()) {
    SetModified(part, Shifted(start_, -3600));
    EXPECT_EQ(RemoveStaleTempFiles(Folder().string(), start_), 0u);
    EXPECT_TRUE(fs::exists(part));
  }
  cancel.Cancel();
  download.join();
  server.ReleaseStalls();
  network.CloseIdleConnections();
  EXPECT_FALSE(part.empty()) << "the body was not written to a named temporary file";
  EXPECT_TRUE(fs::is_empty(Folder()));
}

}  // namespace
}  // namespace tarnwick
