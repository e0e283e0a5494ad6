// A stop at random moments of 50 short runs, in the page phase and in the download phase, as the
// Download button gives it: each run ends within a second of the stop, leaves runState Idle, no
// thread of its own and no partial file (every picture file is a whole body), and the
// source-name file lists every picture listed before the stop.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "download/download_job.h"
#include "job/job_launcher.h"
#include "job/run_job.h"
#include "net/network.h"
#include "tests/job/recording_observer.h"
#include "tests/job/whole_pictures.h"
#include "tests/support/fault_server.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::FaultServer;
using test::RecordingObserver;
using test::ScratchMount;
using test::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 50;
constexpr int kPages = 3;
constexpr int kPicturesPerPage = 6;

// The threads of this process.
size_t ThreadCount() {
  size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
  }
  return count;
}

// Pictures are large enough to be still arriving when a stop comes.
constexpr size_t kPictureFill = 200000;

TEST(EngineStopTest, StopAtRandomMomentsEndsPromptlyAndLeavesNothingHalfDone) {
  NetworkSession network;
  FaultServer server;
  for (int page = 1; page <= kPages; ++page) {
    std::string body = "<title>Stops</title>";
    for (int i = 0; i < kPicturesPerPage; ++i) {
      const std::string path = "/p/" + std::to_string(page) + "-" + std::to_string(i) + ".jpg";
      body += "<img src=\"" + path + "\">";
      // Half of the pictures come at once, half in pieces over two seconds, so that a stop in
      // the download phase finds transfers under way with part of their body written, and a
      // stop that did not cancel them would take longer than a second.
      const std::string picture = test::NamedPictureBody(path, kPictureFill);
      if (i % 2 == 0) {
        server.Serve(path, "image/jpeg", picture);
      } else {
        server.Route(path, {FaultServer::Send(FaultServer::Head(200, picture.size())),
                            FaultServer::Trickle(picture, 150, 16 * 1024)});
      }
    }
    server.Route(
        "/gal/0" + std::to_string(page) + ".html",
        {FaultServer::Wait(30), FaultServer::Send(FaultServer::Response(200, "text/html", body))});
  }
  TempDir dir;
  // The runs save to a file system in memory where one can be mounted (as root, as in CI): a
  // stop waits for the source-name file to reach the disk (it is written whole or not at all),
  // and on a disk busy with other work that alone can take more than a second, which says
  // nothing of how the engine stops. Each run's folder goes once it has been checked.
  ScratchMount memory(64 * 1024 * 1024);
  const std::filesystem::path saves = memory.Mounted() ? memory.path() : dir.path();
  RecordingObserver observer;
  JobRequest request;
  request.network = &network;
  request.startFolder = FromUtf8(dir.Slashed());
  request.rules.range.pageUrl = FromUtf8(server.Url("/gal/(*).html"));
  request.rules.range.rangeFrom = 1;
  request.rules.range.rangeTo = kPages;
  request.rules.range.wildcardWidth = 2;
  request.rules.kstart = u"src=\"";
  request.rules.kend = u"\"";
  request.settings.options = OPT_SOURCE_NAME_FILE;

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 250);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int inPages = 0;
  int inDownload = 0;
  long long longestStop = 0;
  const size_t threadsBefore = ThreadCount();
  for (int run = 0; run < kRuns; ++run) {
    const std::filesystem::path save = saves / ("save" + std::to_string(run));
    request.saveFolder = FromUtf8(save.string());
    const size_t shown = observer.StatusHistory().size();
    const int at = moment(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", stop after " + std::to_string(at) + " ms");
    size_t listed = 0;
    {
      JobLauncher launcher;
      ASSERT_TRUE(launcher.Start(request, observer));
      std::this_thread::sleep_for(std::chrono::milliseconds(at));
      const auto stop = Clock::now();
      launcher.Stop();  // the button pressed again
      launcher.Join();
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop).count();
      EXPECT_LT(took, 1000);
      longestStop = std::max<long long>(longestStop, took);
      EXPECT_FALSE(launcher.Running());
      listed = launcher.Result().pictures.size();
    }
    EXPECT_EQ(observer.State(), RunState::kIdle);

    const std::vector<std::u16string> status = observer.StatusHistory();
    bool downloading = false;
    for (size_t i = shown; i < status.size(); ++i) {
      downloading |= status[i] == kStatusDownloadStarted;
    }
    ++(downloading ? inDownload : inPages);

    // The file of picture n is n.jpg; its body names the picture's path.
    test::ExpectWholePicturesOnly(save, kPictureFill, "Stops.txt");
    // The source-name file has a line for every picture listed before the stop.
    if (listed > 0) {
      std::string lines = "\xFF\xFE";
      for (size_t i = 1; i <= listed; ++i) {
        for (const char c : std::to_string(i) + "\r\n") {
          lines += {c, '\0'};
        }
      }
      EXPECT_EQ(test::ReadFileBytes(save / "Stops" / "Stops.txt"), lines);
    }
    std::filesystem::remove_all(save);
  }
  // Every thread of the runs has been joined: none is left behind (the server's own end within
  // a piece's pause once their client has gone).
  network.CloseIdleConnections();
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (ThreadCount() > threadsBefore && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ThreadCount(), threadsBefore);
  std::printf("stops: %d in the page phase, %d in the download phase, the longest took %lld ms\n",
              inPages, inDownload, longestStop);
  EXPECT_GE(inPages, 5);
  EXPECT_GE(inDownload, 5);
}

}  // namespace
}  // namespace tarnwick
