// Two jobs at once in one process, each on its own thread with its own network session (its own
// cookie store), its own save folder and its own observer, against one loopback server that tells
// them apart by the cookie they send: each gets exactly its own pages, pictures, cookies and
// result, and the two are under way at the same moment. Nothing of either job is process-wide.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "job/job_launcher.h"
#include "job/run_job.h"
#include "net/cookie_store.h"
#include "net/network.h"
#include "tests/job/recording_observer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::ReadFileBytes;
using test::RecordingObserver;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;

constexpr int kPages = 3;
constexpr int kPicturesPerPage = 4;

// The value of the "who" cookie a request carried; empty without one.
std::string Who(const TestRequest& request) {
  const std::string cookies = request.Header("Cookie");
  const size_t at = cookies.find("who=");
  if (at == std::string::npos) {
    return {};
  }
  return cookies.substr(at + 4, cookies.find(';', at) - at - 4);
}

// The site: page n of the album lists pictures named after the cookie the request carried, and
// sets a cookie of its own naming that visitor; each picture's body names its path and the
// cookie its request carried. The first picture of each visitor waits (at most 20 s) until the
// other visitor has asked for its first picture too, so both jobs download at the same moment.
class TwoVisitorSite {
 public:
  TwoVisitorSite() {
    server_.Fallback([this](const TestRequest& request, TestResponse& response) {
      const std::string who = Who(request);
      if (request.path.starts_with("/album/")) {
        response.contentType = "text/html; charset=utf-8";
        response.headers.push_back({"Set-Cookie", "seen-" + who + "=" + request.path + "; Path=/"});
        const std::string page = request.path.substr(7, request.path.find('.') - 7);
        response.body = "<title>相册 " + who + "</title>";
        for (int i = 1; i <= kPicturesPerPage; ++i) {
          response.body +=
              "<img src=\"/pic/" + who + "-" + page + "-" + std::to_string(i) + ".jpg\">";
        }
        return;
      }
      if (request.path.ends_with("-1-1.jpg")) {
        std::unique_lock lock(mutex_);
        firstPictures_.insert(who);
        changed_.notify_all();
        overlapped_ = changed_.wait_for(lock, std::chrono::seconds(20), [this] {
          return firstPictures_.size() >= 2;
        }) && overlapped_;
      }
      response.contentType = "image/jpeg";
      response.body = "\xFF\xD8" + request.path + " for " + who;
    });
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::vector<TestRequest> Requests() const { return server_.Requests(); }
  // Waits (at most 20 s) until visitor who has asked for its first picture.
  bool WaitForFirstPicture(const std::string& who) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return firstPictures_.contains(who); });
  }
  // Both visitors asked for their first picture while the other one's was waiting.
  bool Overlapped() const {
    std::lock_guard lock(mutex_);
    return overlapped_ && firstPictures_.size() == 2;
  }

 private:
  HttpTestServer server_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> firstPictures_;
  bool overlapped_ = true;
};

// One of the two jobs: its session with the cookie that names it, its folder, its observer.
struct Visitor {
  explicit Visitor(std::string name) : who(std::move(name)) {
    Cookie cookie;
    cookie.domain = "127.0.0.1";
    cookie.name = "who";
    cookie.value = who;
    network.Cookies().Add(cookie);
  }

  std::string who;
  NetworkSession network;
  TempDir folder;
  RecordingObserver observer;
  JobResult result;
};

TEST(TwoJobsTest, TwoJobsAtOnceEachGetExactlyTheirOwnPicturesCookiesAndResult) {
  TwoVisitorSite site;
  Visitor visitors[] = {Visitor("a"), Visitor("b")};
  std::vector<std::thread> threads;
  for (Visitor& visitor : visitors) {
    JobRequest request;
    request.network = &visitor.network;
    request.rules.range.pageUrl = FromUtf8(site.Url("/album/(*).html"));
    request.rules.range.rangeFrom = 1;
    request.rules.range.rangeTo = kPages;
    request.rules.kstart = u"src=\"";
    request.rules.kend = u"\"";
    request.saveFolder = FromUtf8(visitor.folder.Slashed());
    request.startFolder = u"/";
    request.settings.options = OPT_SOURCE_NAME_FILE;
    threads.emplace_back(
        [request, &visitor] { visitor.result = RunJob(request, visitor.observer); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(site.Overlapped());

  for (const Visitor& visitor : visitors) {
    SCOPED_TRACE("visitor " + visitor.who);
    const JobResult& result = visitor.result;
    const std::string other = visitor.who == "a" ? "b" : "a";
    EXPECT_EQ(result.end, JobEnd::kFinished);
    EXPECT_EQ(result.albumName, FromUtf8("相册 " + visitor.who));
    EXPECT_EQ(result.PagesRead(), static_cast<size_t>(kPages));
    ASSERT_EQ(result.pictures.size(), static_cast<size_t>(kPages * kPicturesPerPage));
    EXPECT_EQ(result.Count(PictureState::kSaved), result.pictures.size());
    // Its own pictures, each in its own folder, each fetched with its own cookie.
    const std::filesystem::path album = visitor.folder.path() / ("相册 " + visitor.who);
    size_t n = 0;
    for (int page = 1; page <= kPages; ++page) {
      for (int i = 1; i <= kPicturesPerPage; ++i, ++n) {
        const std::string path =
            "/pic/" + visitor.who + "-" + std::to_string(page) + "-" + std::to_string(i) + ".jpg";
        const JobPicture& picture = result.pictures[n];
        EXPECT_EQ(picture.address, FromUtf8(site.Url(path)));
        const std::filesystem::path file = album / (std::to_string(n + 1) + ".jpg");
        EXPECT_EQ(ToUtf8(result.PathOf(picture)), file.string());
        EXPECT_EQ(ReadFileBytes(file), "\xFF\xD8" + path + " for " + visitor.who);
        EXPECT_EQ(picture.bytes, ReadFileBytes(file).size());
      }
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(visitor.folder.path())) {
      files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, result.pictures.size() + 1);  // and the source-name file
    // Its own cookies: the one it came with and those the site set for it, none of the other's.
    std::map<std::string, std::string> cookies;
    for (const Cookie& cookie : visitor.network.Cookies().Cookies()) {
      cookies[cookie.name] = cookie.value;
    }
    EXPECT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies["who"], visitor.who);
    EXPECT_TRUE(cookies["seen-" + visitor.who].starts_with("/album/"));
    EXPECT_FALSE(cookies.contains("seen-" + other));
    // Its own texts: the counts of its own list, up to its own end.
    const std::vector<std::u16string> status = visitor.observer.StatusHistory();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), result.endText);
    EXPECT_NE(std::find(status.begin(), status.end(), u"已下载12/12......"), status.end());
    EXPECT_EQ(visitor.observer.RunStates(),
              (std::vector<RunState>{RunState::kRunning, RunState::kIdle}));
  }
  // Every request carried the cookies of one session only.
  for (const TestRequest& request : site.Requests()) {
    const std::string cookies = request.Header("Cookie");
    const std::string who = Who(request);
    ASSERT_FALSE(who.empty()) << request.path;
    EXPECT_EQ(cookies.find(who == "a" ? "seen-b" : "seen-a"), std::string::npos)
        << request.path << ": " << cookies;
    if (request.path.starts_with("/pic/")) {
      EXPECT_TRUE(request.path.starts_with("/pic/" + who + "-")) << request.path;
    }
  }
}

// Two launchers, one stopped: the stop of one job is that job's alone.
TEST(TwoJobsTest, StoppingOneJobLeavesTheOtherRunning) {
  TwoVisitorSite site;
  Visitor visitors[] = {Visitor("a"), Visitor("b")};
  JobLauncher launchers[2];
  for (int k = 0; k < 2; ++k) {
    JobRequest request;
    request.network = &visitors[k].network;
    request.rules.range.pageUrl = FromUtf8(site.Url("/album/(*).html"));
    request.rules.range.rangeFrom = 1;
    request.rules.range.rangeTo = kPages;
    request.rules.kstart = u"src=\"";
    request.rules.kend = u"\"";
    request.saveFolder = FromUtf8(visitors[k].folder.Slashed());
    request.startFolder = u"/";
    ASSERT_TRUE(launchers[k].Start(request, visitors[k].observer));
  }
  // a waits at its first picture until b is there too: stop it there.
  ASSERT_TRUE(site.WaitForFirstPicture("a"));
  launchers[0].Stop();
  launchers[0].Join();
  launchers[1].Join();
  EXPECT_EQ(launchers[0].Result().end, JobEnd::kStopped);
  EXPECT_EQ(launchers[1].Result().end, JobEnd::kFinished);
  EXPECT_EQ(launchers[1].Result().Count(PictureState::kSaved),
            static_cast<size_t>(kPages * kPicturesPerPage));
  EXPECT_LT(launchers[0].Result().Count(PictureState::kSaved),
            static_cast<size_t>(kPages * kPicturesPerPage));
}

}  // namespace
}  // namespace tarnwick
