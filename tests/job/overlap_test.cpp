#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "job/job_launcher.h"
#include "job/job_request.h"
#include "job/page_loop.h"
#include "job/run_job.h"
#include "net/network.h"
#include "tests/job/recording_observer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::RecordingObserver;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg data ";

// A request of the three pages /p/01.html ... /p/03.html of site, each naming its pictures with
// src="...", saved under dir.
JobRequest PagesRequest(HttpTestServer& site, TempDir& dir, NetworkSession& network) {
  JobRequest request;
  request.network = &network;
  request.startFolder = FromUtf8(dir.Slashed());
  request.saveFolder = FromUtf8(dir.Slashed() + "save");
  request.rules.range.pageUrl = FromUtf8(site.Url("/p/(*).html"));
  request.rules.range.rangeFrom = 1;
  request.rules.range.rangeTo = 3;
  request.rules.range.wildcardWidth = 2;
  request.rules.kstart = u"src=\"";
  request.rules.kend = u"\"";
  return request;
}

// The pictures of the first pages are fetched while a later page is still on its way: the last
// page of the range is held back until the site has seen a request for a picture (or, on a run
// that lists every page before it downloads, until the wait runs out). The run is the same as
// one that takes the pages first: the same names, in the same order, each picture saved once.
TEST(PagesAndPicturesTest, PicturesOfFirstPagesAreFetchedBeforeTheLastPageIsServed) {
  // Before the site, so that they outlive its threads.
  std::mutex mutex;
  std::condition_variable pictureSeen;
  bool sawPicture = false;
  bool pictureBeforeLastPage = false;
  HttpTestServer site;
  TempDir dir;
  NetworkSession network;
  for (int page = 1; page <= 3; ++page) {
    const std::string body = "<title>Overlap</title><img src=\"/img/" + std::to_string(page) +
                             "a.jpg\"><img src=\"/img/" + std::to_string(page) + "b.jpg\">";
    const std::string path = "/p/0" + std::to_string(page) + ".html";
    if (page < 3) {
      site.Serve(path, body);
      continue;
    }
    site.Route(path, [&, body](const TestRequest&, TestResponse& response) {
      std::unique_lock lock(mutex);
      pictureBeforeLastPage =
          pictureSeen.wait_for(lock, std::chrono::seconds(5), [&] { return sawPicture; });
      response.body = body;
    });
  }
  site.Fallback([&](const TestRequest& request, TestResponse& response) {
    if (!request.path.starts_with("/img/")) {
      response.status = 404;
      return;
    }
    {
      std::lock_guard lock(mutex);
      sawPicture = true;
    }
    pictureSeen.notify_all();
    response.contentType = "image/jpeg";
    response.body = kJpeg + request.path;
  });

  const JobRequest request = PagesRequest(site, dir, network);
  RecordingObserver observer;
  const JobResult result = RunJob(request, observer);
  network.CloseIdleConnections();

  EXPECT_TRUE(pictureBeforeLastPage);
  EXPECT_EQ(result.end, JobEnd::kFinished);
  const std::vector<std::string> letters{"1a", "1b", "2a", "2b", "3a", "3b"};
  ASSERT_EQ(result.pictures.size(), letters.size());
  const std::filesystem::path album = dir.path() / "save" / "Overlap";
  for (size_t i = 0; i < letters.size(); ++i) {
    const std::string name = std::to_string(i + 1) + ".jpg";
    EXPECT_EQ(result.pictures[i].address, FromUtf8(site.Url("/img/" + letters[i] + ".jpg")));
    EXPECT_EQ(ToUtf8(result.pictures[i].fileName), name);
    EXPECT_EQ(result.pictures[i].state, PictureState::kSaved) << name;
    EXPECT_EQ(test::ReadFileBytes(album / name), kJpeg + "/img/" + letters[i] + ".jpg") << name;
    EXPECT_EQ(site.RequestCount("/img/" + letters[i] + ".jpg"), 1u) << name;
  }
  // The page phase's texts in page order, then the download's, and the end text last.
  const std::vector<std::u16string> status = observer.StatusHistory();
  ASSERT_GE(status.size(), 9u);
  EXPECT_EQ(std::vector<std::u16string>(status.begin(), status.begin() + 7),
            (std::vector<std::u16string>{u"正在获取网页信息....", u"已获取到1张图片信息",
                                         u"已获取到2张图片信息", u"已获取到3张图片信息",
                                         u"已获取到4张图片信息", u"已获取到5张图片信息",
                                         u"已获取到6张图片信息"}));
  EXPECT_EQ(status[status.size() - 2], u"已下载6/6......");
}

// A stop while a later page is on its way and a picture of the first page is still coming: the
// stop is quick, the picture that had come is kept whole, the one on its way leaves nothing
// behind, the source-name file names both, and the run never says it began the download.
TEST(PagesAndPicturesTest, StopDuringThePagesKeepsThePicturesSavedAndNoPartOfTheOthers) {
  // Before the site, so that they outlive its threads.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  HttpTestServer site;
  TempDir dir;
  NetworkSession network;
  site.Serve("/p/01.html", "<title>Stop</title><img src=\"/img/a.jpg\"><img src=\"/img/b.jpg\">");
  for (const char* path : {"/p/02.html", "/p/03.html"}) {
    site.Route(path, [&](const TestRequest&, TestResponse& response) {
      std::unique_lock lock(mutex);
      released.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
      response.body = "<title>Stop</title>";
    });
  }
  site.Route("/img/a.jpg", [](const TestRequest&, TestResponse& response) {
    response.contentType = "image/jpeg";
    response.body = kJpeg + "a";
  });
  site.Route("/img/b.jpg", [](const TestRequest&, TestResponse& response) {
    response.contentType = "image/jpeg";
    response.body = kJpeg + std::string(64 * 1024, 'b');
    response.stallAfterBytes = 1024;
  });
  JobRequest request = PagesRequest(site, dir, network);
  request.settings.options = OPT_SOURCE_NAME_FILE;
  RecordingObserver observer;
  JobResult result;
  {
    JobLauncher launcher;
    ASSERT_TRUE(launcher.Start(request, observer));
    // Picture 1 saved and picture 2 on its way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto ready = [&] {
      bool saved = false;
      for (const RecordingObserver::PictureNews& news : observer.Pictures()) {
        saved |= news.kind == RecordingObserver::PictureNews::Kind::kEnded && news.index == 0;
      }
      return saved && site.RequestCount("/img/b.jpg") == 1;
    };
    while (!ready() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ready());
    const auto stop = std::chrono::steady_clock::now();
    launcher.Stop();
    launcher.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(1));
    result = launcher.Result();
  }
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  site.ReleaseStalls();
  network.CloseIdleConnections();

  EXPECT_EQ(result.end, JobEnd::kStopped);
  ASSERT_EQ(result.pictures.size(), 2u);
  EXPECT_EQ(result.pictures[0].state, PictureState::kSaved);
  EXPECT_EQ(result.pictures[1].state, PictureState::kStopped);
  const std::filesystem::path album = dir.path() / "save" / "Stop";
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(album)) {
    files.insert(entry.path().filename().string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"1.jpg", "Stop.txt"}));
  EXPECT_EQ(test::ReadFileBytes(album / "1.jpg"), kJpeg + "a");
  EXPECT_EQ(test::ReadFileBytes(album / "Stop.txt"), std::string("\xFF\xFE"
                                                                 "1\0\r\0\n\0"
                                                                 "2\0\r\0\n\0",
                                                                 14));
  const std::vector<std::u16string> status = observer.StatusHistory();
  EXPECT_EQ(std::count(status.begin(), status.end(), kStatusDownloadStarted), 0);
}

// The job's cap ends the pages with pictures still on their way: they are all saved, the
// pictures past the cap are never asked for, and the run says the cap was reached.
TEST(PagesAndPicturesTest, TheJobsCapEndsThePagesAndThePicturesListedAreAllSaved) {
  HttpTestServer site;
  TempDir dir;
  NetworkSession network;
  for (int page = 1; page <= 3; ++page) {
    const std::string n = std::to_string(page);
    site.Serve("/p/0" + n + ".html", "<title>Cap</title><img src=\"/img/" + n +
                                         "a.jpg\"><img src=\"/img/" + n + "b.jpg\">");
  }
  site.Fallback([](const TestRequest& request, TestResponse& response) {
    response.contentType = "image/jpeg";
    response.body = kJpeg + request.path;
    response.delayMs = 50;
  });
  JobRequest request = PagesRequest(site, dir, network);
  request.config.maxPicturesPerJob = 3;
  RecordingObserver observer;
  const JobResult result = RunJob(request, observer);
  network.CloseIdleConnections();

  EXPECT_EQ(result.end, JobEnd::kCapReached);
  ASSERT_EQ(result.pictures.size(), 3u);
  for (const JobPicture& picture : result.pictures) {
    EXPECT_EQ(picture.state, PictureState::kSaved) << ToUtf8(picture.fileName);
  }
  EXPECT_EQ(site.RequestCount("/img/2b.jpg"), 0u);
  const std::vector<std::u16string> status = observer.StatusHistory();
  const auto cap = std::find(status.begin(), status.end(), JobCapText(3));
  ASSERT_NE(cap, status.end());
  EXPECT_LT(cap, std::find(status.begin(), status.end(), kStatusDownloadStarted));
  EXPECT_EQ(status[status.size() - 2], u"已下载3/3......");
}

}  // namespace
}  // namespace tarnwick
