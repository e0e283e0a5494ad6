// The page loop over pages fetched ahead: the pages of a run answer with different delays, in
// another order than the loop takes them, and the list, the status texts, the failed pages and
// the stop points are those of pages taken one after the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download/download_job.h"
#include "job/job_launcher.h"
#include "job/page_loop.h"
#include "job/page_prefetcher.h"
#include "job/run_job.h"
#include "net/network.h"
#include "tests/job/recording_observer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::StopOnStatus;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;

constexpr int kPicturesPerPage = 2;

// How page n of the site answers.
struct PageAnswer {
  int delayMs = 0;
  int status = 200;
  bool gated = false;               // no answer until the test opens the gates (or the server goes)
  bool pictureBeforeTitle = false;  // a picture <n>-0 before the <title>
  size_t padBytes = 0;              // blanks between the <title> and the pictures
};

// Pages /p/<n>.html with kPicturesPerPage pictures each, answering as the test says, and a record
// of what arrived when: the order of the requests, the most that were open at once, and the
// requests that came while the first page was still unanswered.
class PageSite {
 public:
  ~PageSite() { OpenGates(); }

  void Serve(int pages, const std::function<PageAnswer(int page)>& answerFor) {
    for (int page = 1; page <= pages; ++page) {
      const PageAnswer answer = answerFor(page);
      server_.Route("/p/" + std::to_string(page) + ".html",
                    [this, page, answer](const TestRequest&, TestResponse& response) {
                      Answer(page, answer, response);
                    });
    }
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::u16string PictureUrl(int page, int i) const {
    return FromUtf8(Url("/i/" + std::to_string(page) + "-" + std::to_string(i) + ".jpg"));
  }
  std::u16string PageUrl(int page) const {
    return FromUtf8(Url("/p/" + std::to_string(page) + ".html"));
  }

  void OpenGates() {
    std::lock_guard lock(mutex_);
    gatesOpen_ = true;
    changed_.notify_all();
  }

  // Waits (at most 20 s) until n requests wait at a gate.
  bool WaitForGated(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return gated_ >= n; });
  }

  std::vector<int> Arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }
  size_t MaxOpen() const {
    std::lock_guard lock(mutex_);
    return maxOpen_;
  }
  size_t BeforeFirstAnswer() const {
    std::lock_guard lock(mutex_);
    return beforeFirstAnswer_;
  }

 private:
  void Answer(int page, const PageAnswer& answer, TestResponse& response) {
    {
      std::unique_lock lock(mutex_);
      arrivals_.push_back(page);
      ++open_;
      maxOpen_ = std::max(maxOpen_, open_);
      if (page != 1 && !firstAnswered_) {
        ++beforeFirstAnswer_;
      }
      if (answer.gated) {
        ++gated_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return gatesOpen_; });
      }
    }
    if (answer.delayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    }
    response.status = answer.status;
    response.body = answer.pictureBeforeTitle
                        ? "<img src=\"/i/" + std::to_string(page) + "-0.jpg\">"
                        : std::string();
    response.body += "<title>Pages</title>" + std::string(answer.padBytes, ' ');
    for (int i = 1; i <= kPicturesPerPage; ++i) {
      response.body +=
          "<img src=\"/i/" + std::to_string(page) + "-" + std::to_string(i) + ".jpg\">";
    }
    std::lock_guard lock(mutex_);
    --open_;
    firstAnswered_ = firstAnswered_ || page == 1;
  }

  HttpTestServer server_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> arrivals_;
  size_t open_ = 0;
  size_t maxOpen_ = 0;
  size_t gated_ = 0;
  size_t beforeFirstAnswer_ = 0;
  bool firstAnswered_ = false;
  bool gatesOpen_ = false;
};

std::u16string CountText(size_t count) {
  return u"已获取到" + FromUtf8(std::to_string(count)) + u"张图片信息";
}

class PageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request_.network = &network_;
    request_.startFolder = FromUtf8(dir_.Slashed());
    request_.listOnly = true;
    request_.rules.range.pageUrl = FromUtf8(site_.Url("/p/(*).html"));
    request_.rules.range.rangeFrom = 1;
    request_.saveFolder = FromUtf8(dir_.Slashed());
    request_.rules.kstart = u"src=\"";
    request_.rules.kend = u"\"";
  }
  void TearDown() override {
    site_.OpenGates();
    network_.CloseIdleConnections();
  }

  void Run(int pages) {
    request_.rules.range.rangeTo = static_cast<uint32_t>(pages);
    std::stop_source stop;
    observer_.stop = &stop;
    request_.stop = stop.get_token();
    result_ = RunJob(request_, observer_);
    observer_.stop = nullptr;
    EXPECT_EQ(observer_.State(), RunState::kIdle);
  }

  // The status texts the run showed between its first and its end text.
  std::vector<std::u16string> PageTexts() const {
    std::vector<std::u16string> texts = observer_.StatusHistory();
    EXPECT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), kStatusGettingPages);
    return std::vector<std::u16string>(texts.begin() + 1, texts.end() - 1);
  }

  NetworkSession network_;
  TempDir dir_;
  PageSite site_;
  JobRequest request_;
  StopOnStatus observer_;
  JobResult result_;
};

// Later pages answer sooner than earlier ones, two pages fail: every text, picture and failure
// comes in page order all the same, each page is asked for once, the first one alone.
TEST_F(PageLoopTest, PagesAnsweringInAnyOrderAreTakenInPageOrder) {
  constexpr int kPages = 16;
  const std::map<int, int> failing{{5, 404}, {11, 500}};
  site_.Serve(kPages, [&](int page) {
    PageAnswer answer;
    answer.delayMs = ((page * 7) % 5) * 30;  // 60, 120, 30, 90, 0, 60, ...
    if (failing.contains(page)) {
      answer.status = failing.at(page);
    }
    return answer;
  });
  Run(kPages);

  std::vector<std::u16string> pictures;
  std::vector<std::u16string> texts;
  std::vector<std::u16string> failed;
  for (int page = 1; page <= kPages; ++page) {
    if (failing.contains(page)) {
      const std::u16string reason =
          u"服务器返回 HTTP " + FromUtf8(std::to_string(failing.at(page)));
      texts.push_back(PageFailureText(site_.PageUrl(page), reason));
      failed.push_back(site_.PageUrl(page));
      continue;
    }
    for (int i = 1; i <= kPicturesPerPage; ++i) {
      pictures.push_back(site_.PictureUrl(page, i));
      texts.push_back(CountText(pictures.size()));
    }
  }
  EXPECT_EQ(result_.Addresses(), pictures);
  EXPECT_EQ(PageTexts(), texts);
  std::vector<std::u16string> failedPages;
  for (const PageFailure& failure : result_.FailedPages()) {
    failedPages.push_back(failure.address);
  }
  EXPECT_EQ(failedPages, failed);
  EXPECT_EQ(result_.PagesRead(), static_cast<size_t>(kPages) - failing.size());

  std::vector<int> arrivals = site_.Arrivals();
  ASSERT_FALSE(arrivals.empty());
  EXPECT_EQ(arrivals.front(), 1);
  EXPECT_EQ(site_.BeforeFirstAnswer(), 0u);
  std::sort(arrivals.begin(), arrivals.end());
  std::vector<int> each(kPages);
  for (int page = 1; page <= kPages; ++page) {
    each[page - 1] = page;
  }
  EXPECT_EQ(arrivals, each);
  EXPECT_GT(site_.MaxOpen(), 1u);
  EXPECT_LE(site_.MaxOpen(), kPagesAhead);
}

// A page fetched ahead that is larger than such a page may be is fetched again in full when the
// loop reaches it, and gives all its pictures; the first page is fetched in full at once.
TEST_F(PageLoopTest, LargePagesAheadAreFetchedAgainInFull) {
  constexpr int kPages = 4;
  const size_t large = (size_t{kAheadPageKiB} << 10) + 4096;
  site_.Serve(kPages, [&](int page) {
    PageAnswer answer;
    answer.padBytes = page == 1 || page == 3 ? large : 0;
    return answer;
  });
  Run(kPages);

  std::vector<std::u16string> pictures;
  for (int page = 1; page <= kPages; ++page) {
    for (int i = 1; i <= kPicturesPerPage; ++i) {
      pictures.push_back(site_.PictureUrl(page, i));
    }
  }
  EXPECT_EQ(result_.Addresses(), pictures);
  EXPECT_TRUE(result_.FailedPages().empty());
  std::map<int, int> requests;
  for (int page : site_.Arrivals()) {
    ++requests[page];
  }
  EXPECT_EQ(requests, (std::map<int, int>{{1, 1}, {2, 1}, {3, 2}, {4, 1}}));
}

// The album name comes from the first page that could be read, which loses what comes before
// its title; the pages after it keep all their pictures.
TEST_F(PageLoopTest, OnlyTheAlbumPageLosesWhatComesBeforeItsTitle) {
  site_.Serve(4, [](int page) {
    PageAnswer answer;
    answer.status = page == 1 ? 404 : 200;
    answer.delayMs = page == 2 ? 100 : 0;
    answer.pictureBeforeTitle = true;
    return answer;
  });
  Run(4);
  EXPECT_EQ(result_.albumName, u"Pages");
  EXPECT_EQ(result_.Addresses(),
            (std::vector<std::u16string>{site_.PictureUrl(2, 1), site_.PictureUrl(2, 2),
                                         site_.PictureUrl(3, 0), site_.PictureUrl(3, 1),
                                         site_.PictureUrl(3, 2), site_.PictureUrl(4, 0),
                                         site_.PictureUrl(4, 1), site_.PictureUrl(4, 2)}));
}

// A page that does not answer holds the loop: the pages after it are fetched up to kPagesAhead
// in all, no further, until it answers.
TEST_F(PageLoopTest, NoMorePagesAheadThanTheLimit) {
  constexpr int kPages = 12;
  site_.Serve(kPages, [](int page) { return PageAnswer{0, 200, page == 2}; });
  JobLauncher launcher;
  request_.rules.range.rangeTo = kPages;
  ASSERT_TRUE(launcher.Start(request_, observer_));
  ASSERT_TRUE(site_.WaitForGated(1));
  ASSERT_TRUE(observer_.WaitForStatus(CountText(2)));
  // Pages 2 to 7 are asked for; give a page 8 the time to show up if it were.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (site_.Arrivals().size() < 1 + kPagesAhead && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<int> arrivals = site_.Arrivals();
  std::sort(arrivals.begin(), arrivals.end());
  EXPECT_EQ(arrivals, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(observer_.StatusHistory().back(), CountText(2));  // two pictures so far

  site_.OpenGates();
  launcher.Join();
  EXPECT_EQ(launcher.Result().Addresses().size(), static_cast<size_t>(kPages * kPicturesPerPage));
  EXPECT_EQ(site_.Arrivals().size(), static_cast<size_t>(kPages));
}

// A stop in the middle of a page's pictures, and a full list, each end the loop where pages taken
// one after the other end it, while the pages fetched ahead still wait for their answer: those are
// dropped, and no page past them is asked for.
class PageLoopEndTest : public PageLoopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PageLoopEndTest, EndsWithPagesStillInFlight) {
  const bool stop = GetParam();  // else the job's cap of five pictures ends the loop
  constexpr int kPages = 30;
  site_.Serve(kPages, [](int page) { return PageAnswer{0, 200, page >= 4}; });
  AppConfig config;
  if (stop) {
    observer_.trigger = CountText(5);  // the first picture of page 3
  } else {
    config.maxPicturesPerJob = 5;
  }
  request_.config = config;
  Run(kPages);

  EXPECT_EQ(result_.Addresses(),
            (std::vector<std::u16string>{site_.PictureUrl(1, 1), site_.PictureUrl(1, 2),
                                         site_.PictureUrl(2, 1), site_.PictureUrl(2, 2),
                                         site_.PictureUrl(3, 1)}));
  EXPECT_TRUE(result_.FailedPages().empty());
  const std::vector<std::u16string> status = observer_.StatusHistory();
  ASSERT_GE(status.size(), 2u);
  EXPECT_EQ(status[status.size() - 2], stop ? CountText(5) : JobCapText(5));
  EXPECT_NE(status.back().find(u"下载图片5张"), std::u16string::npos) << ToUtf8(status.back());
  // Page 3 was the loop's when it ended: pages up to 3 + kPagesAhead may have been asked for.
  const std::vector<int> arrivals = site_.Arrivals();
  const std::set<int> pages(arrivals.begin(), arrivals.end());
  EXPECT_EQ(pages.size(), arrivals.size()) << "a page asked for twice";
  ASSERT_FALSE(pages.empty());
  EXPECT_LE(*pages.rbegin(), 3 + static_cast<int>(kPagesAhead));
}

INSTANTIATE_TEST_SUITE_P(StopOrFullList, PageLoopEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Stop" : "FullList";
                         });

}  // namespace
}  // namespace tarnwick
