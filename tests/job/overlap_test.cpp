#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "job/job_request.h"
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

// The pictures of the first pages are fetched while a later page is still on its way: the last
// page of the range is held back until the site has seen a request for a picture (or, on a run
// that lists every page before it downloads, until the wait runs out). The run is the same as
// one that takes the pages first: the same names, in the same order, each picture saved once.
TEST(PagesAndPicturesTest, PicturesOfFirstPagesAreFetchedBeforeTheLastPageIsServed) {
  HttpTestServer site;
  TempDir dir;
  NetworkSession network;
  std::mutex mutex;
  std::condition_variable pictureSeen;
  bool sawPicture = false;
  bool pictureBeforeLastPage = false;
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

}  // namespace
}  // namespace tarnwick
