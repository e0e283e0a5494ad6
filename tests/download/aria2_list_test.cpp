/*
 * Checks the list file written by WriteAria2List by giving it to a real aria2c process and looking
 * at what lands on disk. The fixture runs a local HTTP server on its own thread, which answers
 * each picture path with a body naming that path and records the X-Tarnwick header it received.
 * The test fills a job, writes the list, runs aria2c to its end, then compares the files and the
 * recorded headers. Without an executable aria2c the test is skipped.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "download/download_job.h"
#include "download/list_files.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

extern char** environ;

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

constexpr char kAria2[] = "/usr/bin/aria2c";

// Runs aria2c on the list; its exit status.
int RunAria2(const std::string& list) {
  std::vector<std::string> args = {kAria2,
                                   "--no-conf",
                                   "-q",
                                   "--allow-overwrite=true",
                                   "--auto-file-renaming=false",
                                   "--file-allocation=none",
                                   "--max-tries=1",
                                   "--connect-timeout=10",
                                   "--timeout=30",
                                   "--stop=120",
                                   "--async-dns=false",
                                   "--enable-dht=false",
                                   "--disable-ipv6=true",
                                   "-i",
                                   list};
  std::vector<char*> argv;
  // Taken by reference because argv keeps pointers into these strings; args must stay alive and
  // unchanged until the spawn.
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kAria2, nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  // An aria2c ended by a signal has no exit status, so it gives -1, as a failed spawn does.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

class Aria2List : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kAria2, X_OK) != 0) {
      GTEST_SKIP() << "aria2c is not installed";
    }
    server_.Get(R"(/pic/(.+))",
                [this](const httplib::Request& request, httplib::Response& response) {
                  // Handlers run on the server's threads and may overlap, so the map is written
                  // under the lock.
                  std::lock_guard lock(mutex_);
                  markers_[request.path] = request.get_header_value("X-Tarnwick");
                  response.set_content("body:" + request.path, "image/jpeg");
                });
    // Binding before the thread starts makes the port known by the time Address builds a URL.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  void TearDown() override {
    server_.stop();
    // After a skip in SetUp, TearDown still runs, but no thread was started to join.
    if (thread_.joinable()) {
      thread_.join();
    }
    job_.StartList(u"");
  }

  std::u16string Address(const std::string& path) const {
    return FromUtf8("http://127.0.0.1:" + std::to_string(port_) + path);
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  DownloadJob job_;                             // the picture list of the job under test
  std::map<std::string, std::string> markers_;  // request path -> its X-Tarnwick header
};

TEST_F(Aria2List, RealAria2SavesEveryPictureInTheFolderUnderItsName) {
  TempDir dir;
  const fs::path album = dir.path() / "save" / "相册 一";
  fs::create_directories(album);
  DownloadJob& job = job_;
  job.saveDir = FromUtf8(album.string() + "/");
  job.picUrls = {Address("/pic/1"), Address("/pic/2"), Address("/pic/3"), Address("/pic/图 4"),
                 Address("/pic/5")};
  // The last two hostile names try to leave the album. In the fifth, only what follows the last
  // slash is kept, and its CR and LF each become an underscore, giving "__ out=evil.jpg".
  job.fileNames = {u"1.jpg", u"猫的 标题 (2).jpg", u"../escape.jpg", u"4.jpg",
                   u"a\r\n dir=" + FromUtf8(dir.Slashed()) + u"\r\n out=evil.jpg"};
  job.SetHeaders({u"", u"X-Tarnwick: two\r\nAccept: */*", u"", u"", u"X-Tarnwick: five"});
  const std::string list = dir.Slashed() + "list.txt";
  ASSERT_TRUE(WriteAria2List(job_, FromUtf8(list)));

  ASSERT_EQ(RunAria2(list), 0) << ReadFileBytes(list);

  EXPECT_EQ(ReadFileBytes(album / "1.jpg"), "body:/pic/1");
  EXPECT_EQ(ReadFileBytes(album / "猫的 标题 (2).jpg"), "body:/pic/2");
  EXPECT_EQ(ReadFileBytes(album / "escape.jpg"), "body:/pic/3");
  EXPECT_EQ(ReadFileBytes(album / "4.jpg"), "body:/pic/图 4");
  // The broken lines stayed inside one name instead of becoming options of their own.
  EXPECT_EQ(ReadFileBytes(album / "__ out=evil.jpg"), "body:/pic/5");
  size_t inAlbum = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(album)) {
    ++inAlbum;
  }
  // The exact count also catches stray files that the checks by name would miss.
  EXPECT_EQ(inAlbum, 5u);
  // Nothing landed beside the album or in the temporary folder.
  EXPECT_FALSE(fs::exists(dir.path() / "save" / "escape.jpg"));
  EXPECT_FALSE(fs::exists(dir.path() / "evil.jpg"));
  EXPECT_FALSE(fs::exists(album / "evil.jpg"));

  std::lock_guard lock(mutex_);
  EXPECT_EQ(markers_["/pic/2"], "two");
  EXPECT_EQ(markers_["/pic/5"], "five");
  // An empty marker shows that picture 2's header did not spread to picture 1.
  EXPECT_EQ(markers_["/pic/1"], "");
}

}  // namespace
}  // namespace tarnwick
