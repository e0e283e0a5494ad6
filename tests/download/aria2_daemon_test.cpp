/*
 * Checks how a save folder is translated into the daemon's own path, then drives the client
 * against a live aria2 process. The first test is a pure table of folder, mapping and result. The
 * second runs one process through a fixed sequence: load and version, adding downloads, reading
 * back their options, polling their status, then failing calls. The process is killed last,
 * because every earlier step needs it to answer.
 */
#include "download/aria2_daemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/network.h"
#include "tests/support/aria2_process.h"
#include "tests/support/temp_dir.h"

namespace tarnwick {
namespace {

using test::Aria2Process;
using test::TempDir;

TEST(DaemonFolderTest, MapsTheSaveFolderAndWhatLiesBelowIt) {
  const struct {
    const char* folder;
    const char* mapping;
    const char* daemon;
  } cases[] = {
      {"/home/me/Pictures/album/", "", "/home/me/Pictures/album/"},
      {"/home/me/Pictures/album/", "/home/me/Pictures=/srv/pics", "/srv/pics/album/"},
      {"/home/me/Pictures/album/", "/home/me/Pictures/=/srv/pics/", "/srv/pics/album/"},
      {"/home/me/Pictures/", "/home/me/Pictures=/srv/pics", "/srv/pics/"},
      {"/home/me/Pictures", "/home/me/Pictures=/srv/pics", "/srv/pics"},
      {"/home/me/Pictures2/a/", "/home/me/Pictures=/srv/pics", "/home/me/Pictures2/a/"},
      {"/data/a/", "/=/mnt/remote", "/mnt/remote/data/a/"},
      {"/data/a/", "/data=", "/data/a/"},
      {"/data/a/", "no mapping", "/data/a/"},
  };
  // The mapping splits at "=" into a local and a daemon prefix, and a slash ending either side
  // makes no difference. The prefix must end at a folder boundary, so "/home/me/Pictures" leaves
  // "/home/me/Pictures2/a/" alone. With no "=" or nothing after it, the folder comes back
  // unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(DaemonFolder(c.folder, c.mapping), c.daemon) << c.folder << " with " << c.mapping;
  }
}

// One real daemon: the load, the version, the hand-over of one download and its status, a
// wrong token and a daemon that is not there.
TEST(Aria2DaemonTest, TalksToARealDaemonWithItsSecret) {
  // Declared first so that it is destroyed last, after the daemon clients below.
  NetworkSession session;
  TempDir dir;
  // The limit of 3 gives the load checks a known number: an idle daemon has all 3 slots free.
  Aria2Process process(dir.path() / "daemon", "right-token", {"--max-concurrent-downloads=3"});
  ASSERT_TRUE(process.Started()) << process.Error();

  Aria2Daemon daemon(process.Url(), "right-token", JsonRpcOptions{});
  EXPECT_EQ(daemon.Name(), process.Url());
  DaemonLoad load;
  ASSERT_EQ(daemon.Load(load), DaemonCall::kOk) << daemon.Error();
  EXPECT_EQ(load.maxConcurrent, 3u);
  EXPECT_EQ(load.FreeSlots(), 3u);
  std::string version;
  ASSERT_EQ(daemon.Version(version), DaemonCall::kOk);
  EXPECT_FALSE(version.empty());

  // A download to an address nothing answers: handed over with every option of the hand-over,
  // then failed with aria2's code.
  DaemonDownload download;
  download.uri = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/x.jpg";
  download.dir = (dir.path() / "out").string();
  download.out = "x 图.jpg";
  download.referer = "http://site/page.html";
  download.userAgent = "Agent/1";
  download.headers = {"Cookie: a=b; c=d"};
  // A day goes in, but 600 is expected back below: aria2 takes no timeout above 600 seconds.
  download.timeoutSec = 86400;
  download.connectTimeoutSec = 20;
  std::vector<DaemonAdded> added;
  ASSERT_EQ(daemon.Add({download, download}, added), DaemonCall::kOk);
  ASSERT_EQ(added.size(), 2u);
  ASSERT_TRUE(added[0].ok) << added[0].message;
  std::vector<std::pair<std::string, std::string>> options;
  ASSERT_EQ(daemon.Options(added[0].gid, options), DaemonCall::kOk);
  const std::map<std::string, std::string> held(options.begin(), options.end());
  const std::pair<const char*, std::string> expected[] = {
      {"dir", download.dir},
      {"out", "x 图.jpg"},
      {"referer", download.referer},
      {"user-agent", "Agent/1"},
      {"header", "Cookie: a=b; c=d\n"},
      {"timeout", "600"},
      {"connect-timeout", "20"},
      {"auto-file-renaming", "false"},
      {"allow-overwrite", "false"},
  };
  for (const auto& [name, value] : expected) {
    const auto it = held.find(name);
    ASSERT_NE(it, held.end()) << name;
    EXPECT_EQ(it->second, value) << name;
  }
  std::vector<DaemonStatus> statuses;
  // Polls for at least 5 seconds (200 rounds of 25 ms) before giving up; a download still
  // unfinished then fails the status check below. The made-up GID must not fail the call for the
  // real one beside it.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(daemon.Status({added[0].gid, "0123456789abcdef"}, statuses), DaemonCall::kOk);
    if (statuses[0].Finished()) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(statuses[0].status, "error");
  EXPECT_NE(statuses[0].errorCode, 0);
  EXPECT_FALSE(statuses[0].errorMessage.empty());
  EXPECT_EQ(statuses[1].status, "unknown");  // a GID the daemon never gave

  Aria2Daemon wrong(process.Url(), "wrong-token", JsonRpcOptions{});
  EXPECT_EQ(wrong.Load(load), DaemonCall::kRefused);
  // Both secrets contain "token", so this one search catches either of them leaking into the error
  // text.
  EXPECT_EQ(wrong.Error().find("token"), std::string::npos);
  Aria2Daemon none(process.Url(), "", JsonRpcOptions{});
  EXPECT_EQ(none.Load(load), DaemonCall::kRefused);

  process.Kill();
  EXPECT_EQ(daemon.Load(load), DaemonCall::kUnreachable);
  EXPECT_FALSE(daemon.Error().empty());
}

}  // namespace
}  // namespace tarnwick
