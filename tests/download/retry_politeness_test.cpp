// The download dialog's values and the run's politeness against a loopback server: the thread
// count, the smallest and largest picture, retries with back-off and Retry-After, the limit per
// host and its halving on 429, the wait between requests and the rate limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/download_job.h"
#include "download/download_manager.h"
#include "download/host_gate.h"
#include "net/cancel_token.h"
#include "net/network.h"
#include "tests/support/http_test_server.h"
#include "tests/support/picture_site.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::HttpTestServer;
using test::PictureSite;
using test::ReadFileBytes;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;

class QuietEvents : public DownloadEvents {};

// When each request of a path arrived, as the server saw it.
class ArrivalLog {
 public:
  void Note(const std::string& path) {
    std::lock_guard lock(mutex_);
    arrivals_.push_back({path, Clock::now()});
  }
  std::vector<Clock::time_point> Times(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Clock::time_point> times;
    for (const auto& [p, at] : arrivals_) {
      if (p == path) {
        times.push_back(at);
      }
    }
    return times;
  }
  std::vector<std::string> Paths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& arrival : arrivals_) {
      paths.push_back(arrival.first);
    }
    return paths;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Clock::time_point>> arrivals_;
};

class PolitenessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job_.StartList(FromUtf8(dir_.Slashed()));
    job_.keepNonPictures = true;
    job_.retryBaseMs = 50;  // the back-off's steps, short enough for a test
  }
  void TearDown() override { network_.CloseIdleConnections(); }

  void AddPicture(const std::string& url, const std::string& name) {
    job_.picUrls.push_back(FromUtf8(url));
    job_.fileNames.push_back(FromUtf8(name));
  }
  void Download() { DownloadPictures(job_, network_, stop_, events_); }
  std::filesystem::path File(const std::string& name) const { return dir_.path() / name; }

  NetworkSession network_;
  TempDir dir_;
  DownloadJob job_;
  CancelToken stop_;
  QuietEvents events_;
};

// The manager on a thread of its own; the destructor lets every held picture go and joins, so a
// failed assertion ends the test instead of the program.
class ManagerThread {
 public:
  ManagerThread(PictureSite& site, std::function<void()> body)
      : site_(site), thread_(std::move(body)) {}
  ~ManagerThread() { Join(); }
  ManagerThread(const ManagerThread&) = delete;
  ManagerThread& operator=(const ManagerThread&) = delete;
  void Join() {
    if (thread_.joinable()) {
      site_.ReleaseAll();
      thread_.join();
    }
  }

 private:
  PictureSite& site_;
  std::thread thread_;
};

// The thread count is the most pictures fetched at once: 1, 2, 5 (the default) and 8 (the test
// server answers at most eight requests at once on a small machine).
TEST_F(PolitenessTest, ThreadCountIsTheMostPicturesAtOnce) {
  for (const uint32_t threads : {1u, 2u, 5u, 8u}) {
    PictureSite site;
    DownloadJob job;
    job.StartList(FromUtf8(dir_.Slashed()));
    job.keepNonPictures = true;
    job.threadCount = threads;
    const int count = 18;
    for (int i = 0; i < count; ++i) {
      const std::string path = "/t" + std::to_string(threads) + "-" + std::to_string(i) + ".jpg";
      site.AddGated(path, "x");
      job.picUrls.push_back(FromUtf8(site.Url(path)));
      job.fileNames.push_back(FromUtf8(path.substr(1)));
    }
    ManagerThread manager(site, [&] { DownloadPictures(job, network_, stop_, events_); });
    ASSERT_TRUE(site.WaitForWaiting(threads)) << threads;
    // Nothing more starts while they are held.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(site.Requests().size(), threads);
    manager.Join();
    EXPECT_EQ(site.MaxInFlight(), threads);
    EXPECT_EQ(job.CountResults(PictureState::kSaved), static_cast<size_t>(count)) << threads;
    network_.CloseIdleConnections();
  }
}

// The dialog's smallest and largest picture: a picture outside them is not kept and is skipped
// with its reason; one announced too large by its Content-Length is refused before its body,
// one without a length while it is read.
TEST_F(PolitenessTest, SmallestAndLargestPictureKeepAndDropTheRightPictures) {
  HttpTestServer server;
  const std::string small(10 * 1024, 's');
  const std::string fitting(100 * 1024, 'f');
  const std::string large(300 * 1024, 'l');
  server.Serve("/small.jpg", small, "image/jpeg");
  server.Serve("/fitting.jpg", fitting, "image/jpeg");
  server.Serve("/edge.jpg", std::string(50 * 1024, 'e'), "image/jpeg");
  server.Serve("/large.jpg", large, "image/jpeg");
  server.Route("/large-chunked.jpg", [&](const TestRequest&, TestResponse& response) {
    response.body = large;
    response.contentType = "image/jpeg";
    response.chunked = true;
  });
  AddPicture(server.Url("/small.jpg"), "small.jpg");
  AddPicture(server.Url("/fitting.jpg"), "fitting.jpg");
  AddPicture(server.Url("/edge.jpg"), "edge.jpg");
  AddPicture(server.Url("/large.jpg"), "large.jpg");
  AddPicture(server.Url("/large-chunked.jpg"), "large-chunked.jpg");
  job_.smallestKiB = 50;
  job_.largestKiB = 200;
  job_.pictureLimits = PictureLimits{}.Narrowed(50, 200);
  Download();
  EXPECT_EQ(job_.results[0].state, PictureState::kSkipped);
  EXPECT_EQ(job_.results[0].reason, kReasonBelowSmallest);
  EXPECT_EQ(job_.results[1].state, PictureState::kSaved);
  EXPECT_EQ(job_.results[2].state, PictureState::kSaved);  // exactly the smallest is kept
  for (const size_t i : {3u, 4u}) {
    EXPECT_EQ(job_.results[i].state, PictureState::kSkipped) << i;
    EXPECT_EQ(job_.results[i].reason, kReasonAboveLargest) << i;
  }
  EXPECT_EQ(ReadFileBytes(File("fitting.jpg")), fitting);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"edge.jpg", "fitting.jpg"}));
  EXPECT_EQ(job_.CountResults(PictureState::kFailed), 0u);
  // The bound of the configuration (not the dialog's) still fails the picture as before.
  DownloadJob bound;
  bound.StartList(FromUtf8(dir_.Slashed()));
  bound.keepNonPictures = true;
  bound.pictureLimits = PictureLimits{0, 200, 0};
  bound.picUrls = {FromUtf8(server.Url("/large.jpg"))};
  bound.fileNames = {u"bound.jpg"};
  DownloadPictures(bound, network_, stop_, events_);
  EXPECT_EQ(bound.results[0].state, PictureState::kFailed);
  EXPECT_EQ(bound.results[0].reason, u"超过最大大小 200 KB");
}

// 429 with "Retry-After: 2": the picture is asked again no sooner than 2 s later and saved.
TEST_F(PolitenessTest, TooManyRequestsIsRetriedAfterItsRetryAfter) {
  HttpTestServer server;
  ArrivalLog log;
  std::atomic<int> calls{0};
  server.Route("/busy.jpg", [&](const TestRequest& request, TestResponse& response) {
    log.Note(request.path);
    if (calls.fetch_add(1) == 0) {
      response.status = 429;
      response.body = "slow down";
      response.headers.emplace_back("Retry-After", "2");
      return;
    }
    response.contentType = "image/jpeg";
    response.body = "the picture";
  });
  AddPicture(server.Url("/busy.jpg"), "busy.jpg");
  Download();
  ASSERT_EQ(job_.results[0].state, PictureState::kSaved) << ToUtf8(job_.results[0].reason);
  EXPECT_EQ(ReadFileBytes(File("busy.jpg")), "the picture");
  const auto times = log.Times("/busy.jpg");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GE(times[1] - times[0], milliseconds(2000));
}

// While a picture waits for its Retry-After, its worker fetches the next one; the wait is held
// to the run's bound.
TEST_F(PolitenessTest, WorkerFetchesOtherPicturesWhileOneWaitsForItsRetry) {
  HttpTestServer server;
  ArrivalLog log;
  std::atomic<int> calls{0};
  server.Route("/later.jpg", [&](const TestRequest& request, TestResponse& response) {
    log.Note(request.path);
    if (calls.fetch_add(1) == 0) {
      response.status = 503;
      response.headers.emplace_back("Retry-After", "3600");  // held to the bound below
      return;
    }
    response.contentType = "image/jpeg";
    response.body = "later";
  });
  server.Route("/now.jpg", [&](const TestRequest& request, TestResponse& response) {
    log.Note(request.path);
    response.contentType = "image/jpeg";
    response.body = "now";
  });
  AddPicture(server.Url("/later.jpg"), "later.jpg");
  AddPicture(server.Url("/now.jpg"), "now.jpg");
  job_.threadCount = 1;
  job_.retryAfterLimitMs = 500;
  const Clock::time_point start = Clock::now();
  Download();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(job_.CountResults(PictureState::kSaved), 2u);
  EXPECT_EQ(log.Paths(), (std::vector<std::string>{"/later.jpg", "/now.jpg", "/later.jpg"}));
  const auto times = log.Times("/later.jpg");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GE(times[1] - times[0], milliseconds(500));
}

// Which failures are tried again, and how often: a passing status or a refused connection up to
// the retries, a lasting status once.
TEST_F(PolitenessTest, TransientFailuresAreTriedAgainUpToTheRetries) {
  struct Case {
    int status;          // the answer before the picture comes; 0: the connection is refused
    int failuresBefore;  // answers of status before the picture
    uint32_t retries;
    size_t wantRequests;  // for the server's cases
    PictureState want;
  };
  const Case cases[] = {
      {503, 2, 2, 3, PictureState::kSaved},  {500, 1, 2, 2, PictureState::kSaved},
      {502, 1, 1, 2, PictureState::kSaved},  {504, 3, 2, 3, PictureState::kFailed},
      {408, 1, 1, 2, PictureState::kSaved},  {429, 1, 0, 1, PictureState::kFailed},
      {404, 1, 2, 1, PictureState::kFailed}, {403, 1, 2, 1, PictureState::kFailed},
  };
  for (const Case& c : cases) {
    HttpTestServer server;
    std::atomic<int> calls{0};
    server.Route("/p.jpg", [&](const TestRequest&, TestResponse& response) {
      if (calls.fetch_add(1) < c.failuresBefore) {
        response.status = c.status;
        return;
      }
      response.contentType = "image/jpeg";
      response.body = "picture";
    });
    DownloadJob job;
    job.StartList(FromUtf8(dir_.Slashed()));
    job.keepNonPictures = true;
    job.retryBaseMs = 20;
    job.retries = c.retries;
    job.picUrls = {FromUtf8(server.Url("/p.jpg"))};
    job.fileNames = {FromUtf8("p" + std::to_string(c.status) + ".jpg")};
    DownloadPictures(job, network_, stop_, events_);
    EXPECT_EQ(job.results[0].state, c.want) << c.status;
    EXPECT_EQ(server.RequestCount("/p.jpg"), c.wantRequests) << c.status;
    network_.CloseIdleConnections();
  }
  // A refused connection is tried again too: three tries, two pauses of the back-off.
  DownloadJob refused;
  refused.StartList(FromUtf8(dir_.Slashed()));
  refused.retryBaseMs = 200;
  refused.retries = 2;
  refused.picUrls = {u"http://127.0.0.1:1/none.jpg"};
  refused.fileNames = {u"none.jpg"};
  const Clock::time_point start = Clock::now();
  DownloadPictures(refused, network_, stop_, events_);
  EXPECT_EQ(refused.results[0].state, PictureState::kFailed);
  EXPECT_GE(Clock::now() - start, milliseconds(200 + 400));
}

// A stop ends a run whose pictures wait for their retry at once.
TEST_F(PolitenessTest, StopEndsTheWaitForARetry) {
  HttpTestServer server;
  server.Route("/p.jpg", [](const TestRequest&, TestResponse& response) {
    response.status = 503;
    response.headers.emplace_back("Retry-After", "60");
  });
  AddPicture(server.Url("/p.jpg"), "p.jpg");
  std::thread stopper([&] {
    while (server.RequestCount("/p.jpg") == 0) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    std::this_thread::sleep_for(milliseconds(100));
    stop_.Cancel();
  });
  const Clock::time_point start = Clock::now();
  Download();
  stopper.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(job_.results[0].state, PictureState::kStopped);
  EXPECT_FALSE(std::filesystem::exists(File("p.jpg")));
}

// --per-host 2: never more than two transfers to the host at once, with five threads.
TEST_F(PolitenessTest, PerHostLimitHoldsTheTransfersToOneHost) {
  PictureSite site;
  for (int i = 0; i < 8; ++i) {
    const std::string path = "/h" + std::to_string(i) + ".jpg";
    site.AddGated(path, "x");
    AddPicture(site.Url(path), path.substr(1));
  }
  job_.threadCount = 5;
  job_.perHost = 2;
  ManagerThread manager(site, [&] { Download(); });
  ASSERT_TRUE(site.WaitForWaiting(2));
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(site.Requests().size(), 2u);
  // Let them go one at a time: each freed place is taken by the next picture, never a third.
  for (size_t started = 3; started <= 8; ++started) {
    site.ReleaseOne();
    ASSERT_TRUE(site.WaitForRequests(started));
  }
  manager.Join();
  EXPECT_EQ(site.MaxInFlight(), 2u);
  EXPECT_EQ(job_.CountResults(PictureState::kSaved), 8u);
}

// The server counts the connections: with --per-host 2 the pictures of a run come over two
// (each kept alive and used again), however many threads there are.
TEST_F(PolitenessTest, PerHostLimitIsTheNumberOfConnectionsTheServerSees) {
  HttpTestServer server;
  server.Fallback([](const TestRequest& request, TestResponse& response) {
    response.delayMs = 30;
    response.contentType = "image/jpeg";
    response.body = request.path;
  });
  for (int i = 0; i < 12; ++i) {
    AddPicture(server.Url("/c" + std::to_string(i) + ".jpg"), "c" + std::to_string(i) + ".jpg");
  }
  job_.threadCount = 6;
  job_.perHost = 2;
  Download();
  EXPECT_EQ(job_.CountResults(PictureState::kSaved), 12u);
  EXPECT_EQ(server.Requests().size(), 12u);
  EXPECT_LE(server.ConnectionCount(), 2u);
}

// The gate itself lets two transfers to one host start no closer than the wait (0.5 to 1.5
// times it with randomWait); another host does not wait for them.
TEST(HostGate, WaitSpacesTheStartsToOneHost) {
  for (const bool random : {false, true}) {
    HostGate gate(HostPoliteness{0, 200, random});
    CancelToken stop;
    std::vector<Clock::time_point> starts;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(gate.Enter("a:1", &stop));
      starts.push_back(Clock::now());
      gate.Leave("a:1");
    }
    for (size_t i = 1; i < starts.size(); ++i) {
      EXPECT_GE(starts[i] - starts[i - 1], milliseconds(random ? 100 : 200)) << random;
      EXPECT_LT(starts[i] - starts[i - 1], milliseconds(random ? 3000 : 2000)) << random;
    }
    const Clock::time_point before = Clock::now();
    ASSERT_TRUE(gate.Enter("b:1", &stop));
    EXPECT_LT(Clock::now() - before, milliseconds(100));
    gate.Leave("b:1");
  }
}

// A 429 halves the host's limit for the rest of the run, down to one; other hosts keep theirs.
TEST(HostGate, TooManyRequestsHalvesTheLimitOfThatHostOnly) {
  HostGate gate(HostPoliteness{5, 0, false});
  CancelToken stop;
  ASSERT_TRUE(gate.Enter("a:1", &stop));
  gate.Leave("a:1");
  EXPECT_EQ(gate.LimitOf("a:1"), 5u);
  gate.Throttle("a:1");
  EXPECT_EQ(gate.LimitOf("a:1"), 2u);
  gate.Throttle("a:1");
  gate.Throttle("a:1");
  EXPECT_EQ(gate.LimitOf("a:1"), 1u);
  EXPECT_EQ(gate.LimitOf("b:1"), 5u);
  // With one allowed, a second transfer waits until the first leaves, or until a stop.
  ASSERT_TRUE(gate.Enter("a:1", &stop));
  std::atomic<bool> entered{false};
  std::thread second([&] { entered = gate.Enter("a:1", &stop); });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(entered.load());
  gate.Leave("a:1");
  second.join();
  EXPECT_TRUE(entered.load());
  gate.Leave("a:1");
  ASSERT_TRUE(gate.Enter("a:1", &stop));
  std::thread third([&] { entered = gate.Enter("a:1", &stop); });
  stop.Cancel();
  third.join();
  EXPECT_FALSE(entered.load());
}

// --wait: two requests to one host start the wait apart (0.5 of it with --random-wait), as the
// server sees them (a little less for the time a request takes to arrive).
TEST_F(PolitenessTest, WaitSpacesTheRequestsToOneHost) {
  for (const bool random : {false, true}) {
    HttpTestServer server;
    ArrivalLog log;
    server.Fallback([&](const TestRequest& request, TestResponse& response) {
      log.Note("all");
      response.contentType = "image/jpeg";
      response.body = request.path;
    });
    DownloadJob job;
    job.StartList(FromUtf8(dir_.Slashed()));
    job.keepNonPictures = true;
    job.waitMs = 300;
    job.randomWait = random;
    for (int i = 0; i < 3; ++i) {
      job.picUrls.push_back(FromUtf8(server.Url("/w" + std::to_string(i) + ".jpg")));
      job.fileNames.push_back(FromUtf8("w" + std::to_string(random) + std::to_string(i)));
    }
    DownloadPictures(job, network_, stop_, events_);
    EXPECT_EQ(job.CountResults(PictureState::kSaved), 3u);
    const auto times = log.Times("all");
    ASSERT_EQ(times.size(), 3u);
    for (size_t i = 1; i < times.size(); ++i) {
      // Less a margin for the time a request takes to arrive, which varies (a new connection).
      EXPECT_GE(times[i] - times[i - 1], milliseconds(random ? 50 : 200)) << i;
    }
    network_.CloseIdleConnections();
  }
}

// --limit-rate 1M: a picture of 1 MiB takes at least 0.9 s.
TEST_F(PolitenessTest, LimitRateHoldsTheRunToItsRate) {
  HttpTestServer server;
  const std::string body(1 << 20, 'r');
  server.Serve("/big.jpg", body, "image/jpeg");
  AddPicture(server.Url("/big.jpg"), "big.jpg");
  job_.limitRate = 1 << 20;
  const Clock::time_point start = Clock::now();
  Download();
  EXPECT_GE(Clock::now() - start, milliseconds(900));
  EXPECT_EQ(job_.results[0].state, PictureState::kSaved);
  EXPECT_EQ(ReadFileBytes(File("big.jpg")), body);
}

// A picture whose server can be asked for byte ranges: the first whole answer is cut at half.
struct CutPicture {
  std::string body = std::string(300 * 1024, 'a') + std::string(300 * 1024, 'b');
  std::atomic<int> cuts{1};
  std::mutex mutex;
  std::vector<std::string> ranges;  // the Range of each request ("" for none)

  void Install(HttpTestServer& server, bool validators) {
    server.Route("/cut.jpg", [this, validators](const TestRequest& request, TestResponse& answer) {
      const std::string range = request.Header("Range");
      {
        std::lock_guard lock(mutex);
        ranges.push_back(range);
      }
      answer.contentType = "image/jpeg";
      if (validators) {
        answer.headers.emplace_back("ETag", "\"cut-1\"");
        answer.headers.emplace_back("Accept-Ranges", "bytes");
      }
      if (validators && range.starts_with("bytes=") && request.Header("If-Range") == "\"cut-1\"") {
        const std::size_t from = std::stoul(range.substr(6));
        answer.status = 206;
        answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                         std::to_string(body.size() - 1) + "/" +
                                                         std::to_string(body.size()));
        answer.body = body.substr(from);
        return;
      }
      answer.body = body;
      if (cuts.fetch_sub(1) > 0) {
        answer.truncateAfterBytes = body.size() / 2;
      }
    });
  }
  std::vector<std::string> Ranges() {
    std::lock_guard lock(mutex);
    return ranges;
  }
};

// A transfer cut at half is tried again in the same run and resumes with one Range request;
// the file is the body byte for byte.
TEST_F(PolitenessTest, CutTransferResumesWithOneRangeRequestInTheSameRun) {
  HttpTestServer server;
  CutPicture picture;
  picture.Install(server, true);
  AddPicture(server.Url("/cut.jpg"), "cut.jpg");
  // The folder held no kept part as the run began: the first try does not look for one, the
  // second one does.
  job_.keptParts = false;
  Download();
  ASSERT_EQ(job_.results[0].state, PictureState::kSaved) << ToUtf8(job_.results[0].reason);
  EXPECT_EQ(job_.results[0].bytes, picture.body.size());
  EXPECT_TRUE(ReadFileBytes(File("cut.jpg")) == picture.body);
  EXPECT_EQ(picture.Ranges(), (std::vector<std::string>{
                                  "", "bytes=" + std::to_string(picture.body.size() / 2) + "-"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

// Without retries the part waits for the next run, which resumes it; a server without
// validators is not resumed (its part is not kept, and the next run fetches the whole).
TEST_F(PolitenessTest, NextRunResumesAPartAndAServerWithoutValidatorsStartsOver) {
  for (const bool validators : {true, false}) {
    HttpTestServer server;
    CutPicture picture;
    picture.Install(server, validators);
    const std::string name = validators ? "kept.jpg" : "whole.jpg";
    for (int run = 0; run < 2; ++run) {
      DownloadJob job;
      job.StartList(FromUtf8(dir_.Slashed()));
      job.keepNonPictures = true;
      job.retries = 0;
      job.picUrls = {FromUtf8(server.Url("/cut.jpg"))};
      job.fileNames = {FromUtf8(name)};
      DownloadPictures(job, network_, stop_, events_);
      EXPECT_EQ(job.results[0].state, run == 0 ? PictureState::kFailed : PictureState::kSaved);
      EXPECT_EQ(std::filesystem::exists(File("." + name + ".tarnwick-resume")),
                run == 0 && validators);
    }
    EXPECT_TRUE(ReadFileBytes(File(name)) == picture.body) << validators;
    const std::string resumed = "bytes=" + std::to_string(picture.body.size() / 2) + "-";
    EXPECT_EQ(picture.Ranges(),
              (std::vector<std::string>{"", validators ? resumed : std::string()}));
    network_.CloseIdleConnections();
  }
}

TEST(RetryAfter, SecondsAndDatesAreRead) {
  const int64_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char16_t* headers;
    int64_t want;
  };
  const Case cases[] = {
      {u"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 2\r\n\r\n", 2000},
      {u"HTTP/1.1 503 x\r\nretry-after:   120  \r\n\r\n", 120000},
      {u"HTTP/1.1 503 x\r\nRetry-After: Sun, 06 Nov 1994 08:49:47 GMT\r\n\r\n", 10000},
      {u"HTTP/1.1 503 x\r\nRetry-After: Sunday, 06-Nov-94 08:50:37 GMT\r\n\r\n", 60000},
      {u"HTTP/1.1 503 x\r\nRetry-After: Sun, 06 Nov 1994 08:00:00 GMT\r\n\r\n", 0},
      {u"HTTP/1.1 503 x\r\nRetry-After: soon\r\n\r\n", -1},
      {u"HTTP/1.1 503 x\r\nRetry-After: -5\r\n\r\n", -1},
      {u"HTTP/1.1 503 x\r\n\r\n", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RetryAfterMs(c.headers, now), c.want) << ToUtf8(c.headers);
  }
}

TEST(RetryDelay, DoublesFromTheBaseWithinItsBoundsAndHonoursTheServer) {
  DownloadJob job;
  job.retryBaseMs = 1000;
  job.retryMaxMs = 30000;
  job.retryAfterLimitMs = 120000;
  EXPECT_EQ(RetryDelay(job, 1, -1, 0).count(), 1000);
  EXPECT_EQ(RetryDelay(job, 2, -1, 0).count(), 2000);
  EXPECT_EQ(RetryDelay(job, 3, -1, 0).count(), 4000);
  EXPECT_EQ(RetryDelay(job, 3, -1, 1).count(), 5000);  // at most a quarter more
  EXPECT_EQ(RetryDelay(job, 20, -1, 0).count(), 30000);
  EXPECT_EQ(RetryDelay(job, 1, 2000, 1).count(), 2000);
  EXPECT_EQ(RetryDelay(job, 1, 3600000, 0).count(), 120000);
}

TEST(FetchOutcome, TransientFailures) {
  struct Case {
    FetchFailure failure;
    int status;
    int code;
    bool want;
  };
  const Case cases[] = {
      {FetchFailure::kHttpStatus, 429, 0, true},  {FetchFailure::kHttpStatus, 408, 0, true},
      {FetchFailure::kHttpStatus, 503, 0, true},  {FetchFailure::kHttpStatus, 501, 0, false},
      {FetchFailure::kHttpStatus, 404, 0, false}, {FetchFailure::kTransfer, 0, 7, true},
      {FetchFailure::kTransfer, 0, 56, true},     {FetchFailure::kTransfer, 0, 6, false},
      {FetchFailure::kTransfer, 0, 60, false},    {FetchFailure::kNoResponse, 0, 0, true},
      {FetchFailure::kStalled, 0, 0, true},       {FetchFailure::kTooLarge, 0, 0, false},
      {FetchFailure::kNotPicture, 0, 0, false},   {FetchFailure::kDisk, 0, 0, false},
  };
  for (const Case& c : cases) {
    FetchOutcome outcome;
    outcome.failure = c.failure;
    outcome.httpStatus = c.status;
    outcome.transferCode = c.code;
    EXPECT_EQ(outcome.Transient(), c.want) << static_cast<int>(c.failure) << " " << c.status;
  }
}

TEST(HostKey, AuthorityLowerCaseWithoutUser) {
  EXPECT_EQ(HostKeyOf(u"http://User:pw@Example.COM:8080/a?b"), "example.com:8080");
  EXPECT_EQ(HostKeyOf(u"https://example.com"), "example.com");
  EXPECT_EQ(HostKeyOf(u"https://example.com?x"), "example.com");
  EXPECT_EQ(HostKeyOf(u"nothing"), "");
}

}  // namespace
}  // namespace tarnwick
