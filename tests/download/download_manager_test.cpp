#include "download/download_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "download/download_job.h"
#include "download/save_containment.h"
#include "net/cancel_token.h"
#include "net/network.h"
#include "net/session_parts.h"
#include "tests/support/fault_server.h"
#include "tests/support/picture_site.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::PictureSite;
using test::ReadFileBytes;
using test::TempDir;

std::u16string Progress(int done, int total) {
  return U16("已下载" + std::to_string(done) + "/" + std::to_string(total) + "......");
}

// What a download reported, as the job would show it: each progress text (DownloadedText), and
// the pictures that started and ended. onText, when set, runs on the manager's thread after each
// text it records.
class RecordingEvents : public DownloadEvents {
 public:
  void OnPictureStarted(size_t /*index*/) override {
    std::lock_guard lock(mutex_);
    ++started_;
  }
  void OnPictureEnded(size_t index, const PictureResult& /*result*/) override {
    std::lock_guard lock(mutex_);
    ended_.push_back(index);
  }
  void OnProgress(size_t done, size_t total) override {
    const std::u16string text = DownloadedText(done, total);
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
      changed_.notify_all();
    }
    if (onText) {
      onText(text);
    }
  }

  // Every progress text, oldest first.
  std::vector<std::u16string> History() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  // Waits (at most limit) until text has been shown.
  bool WaitForText(const std::u16string& text,
                   std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, limit, [&] { return std::find(texts_.begin(), texts_.end(), text) != texts_.end(); });
  }
  // The pictures reported ended (a stop's untried ones are not), and started.
  size_t Ended() const {
    std::lock_guard lock(mutex_);
    return ended_.size();
  }
  size_t Started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }

  std::function<void(std::u16string_view)> onText;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::u16string> texts_;
  std::vector<size_t> ended_;
  size_t started_ = 0;
};

// The bounds of a run narrowed by the download dialog's sizes (0: none on either side).
// The headers of a list held by runs give back each picture's own: runs that start with empty
// headers, a text that comes back after another, the first and last picture, one past the end,
// and a new list.
TEST(DownloadJobHeaders, EachPictureGetsBackTheHeadersItWasGiven) {
  const std::vector<std::u16string> perPicture = {u"",
                                                  u"",
                                                  u"Referer: http://a/1",
                                                  u"Referer: http://a/1",
                                                  u"",
                                                  u"Referer: http://a/1",
                                                  u"Referer: http://a/2\r\nX: y",
                                                  u"Referer: http://a/2\r\nX: y"};
  DownloadJob job;
  job.SetHeaders(perPicture);
  for (size_t i = 0; i < perPicture.size(); ++i) {
    EXPECT_EQ(job.HeaderOf(i), perPicture[i]) << i;
  }
  EXPECT_EQ(job.HeaderOf(perPicture.size()), perPicture.back());  // the last run goes on
  EXPECT_EQ(job.headerRuns.size(), 4U);
  job.StartList(u"/tmp/");
  EXPECT_EQ(job.HeaderOf(2), u"");
  DownloadJob none;
  none.SetHeaders({u"", u""});
  EXPECT_TRUE(none.headerRuns.empty());
  EXPECT_EQ(none.HeaderOf(1), u"");
}

TEST(PictureLimits, NarrowedKeepsTheTighterOfEachBound) {
  struct Case {
    PictureLimits limits;
    uint32_t smallest;
    uint32_t largest;
    uint32_t minKiB;
    uint32_t maxKiB;
  };
  const Case cases[] = {
      {{0, 1048576, 5}, 0, 0, 0, 1048576},
      {{0, 1048576, 5}, 10, 500, 10, 500},
      {{0, 1048576, 5}, 0, 2000000, 0, 1048576},
      {{0, 0, 5}, 0, 300, 0, 300},
      {{0, 0, 5}, 0, 0, 0, 0},
      {{20, 100, 5}, 10, 0, 20, 100},
  };
  for (const Case& c : cases) {
    const PictureLimits narrowed = c.limits.Narrowed(c.smallest, c.largest);
    EXPECT_EQ(narrowed.minKiB, c.minKiB) << c.smallest << " " << c.largest;
    EXPECT_EQ(narrowed.maxKiB, c.maxKiB) << c.smallest << " " << c.largest;
    EXPECT_EQ(narrowed.timeLimitMs, 5u);
  }
}

// DownloadPictures on a thread of its own. When a failed assertion leaves the test early, the
// destructor lets every held picture go and joins, so the test fails instead of ending the
// program with the thread still running.
class ManagerThread {
 public:
  ManagerThread(PictureSite& site, DownloadJob& job, NetworkSession& network,
                const CancelToken& stop, DownloadEvents& events)
      : site_(site), thread_([&job, &network, &stop, &events, this] {
          DownloadPictures(job, network, stop, events);
          returned_.store(true);
        }) {}
  ~ManagerThread() {
    if (thread_.joinable()) {
      site_.ReleaseAll();
      thread_.join();
    }
  }
  ManagerThread(const ManagerThread&) = delete;
  ManagerThread& operator=(const ManagerThread&) = delete;

  void Join() { thread_.join(); }
  // The manager runs (it has not returned).
  bool Running() const { return !returned_.load(); }

 private:
  PictureSite& site_;
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

class EngineManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job_.StartList(FromUtf8(dir_.Slashed()));
    // The pictures of these tests are short texts; PicturesAreCheckedByTheirBytes turns the
    // check on.
    job_.keepNonPictures = true;
    // Six at once, and short pauses before a retry (retry_politeness_test.cpp covers both).
    job_.threadCount = 6;
    job_.retryBaseMs = 20;
  }

  void Download() { DownloadPictures(job_, network_, stop_, events_); }

  // Picture i: address /p<i>.jpg, file <i>.jpg.
  void AddPictures(int count) {
    DownloadJob& job = job_;
    for (int i = 0; i < count; ++i) {
      job.picUrls.push_back(FromUtf8(site_.Url("/p" + std::to_string(i) + ".jpg")));
      job.fileNames.push_back(FromUtf8(std::to_string(i) + ".jpg"));
    }
  }

  std::filesystem::path File(const std::string& name) const { return dir_.path() / name; }

  NetworkSession network_;
  TempDir dir_;
  PictureSite site_;
  DownloadJob job_;
  CancelToken stop_;
  RecordingEvents events_;
};

TEST_F(EngineManagerTest, EmptyListReturnsAtOnceWithoutTextOrPicture) {
  Download();
  EXPECT_EQ(events_.Started(), 0u);
  EXPECT_EQ(events_.Ended(), 0u);
  EXPECT_TRUE(events_.History().empty());
  EXPECT_TRUE(site_.Requests().empty());
}

TEST_F(EngineManagerTest, ThreePicturesShowEachCountAsTheyEnd) {
  for (int i = 0; i < 3; ++i) {
    site_.AddGated("/p" + std::to_string(i) + ".jpg", "picture " + std::to_string(i));
  }
  AddPictures(3);
  ManagerThread manager(site_, job_, network_, stop_, events_);
  // All three start together; each one ended is reported before the next is let go.
  ASSERT_TRUE(site_.WaitForWaiting(3));
  EXPECT_TRUE(manager.Running());
  for (int done = 1; done <= 3; ++done) {
    site_.ReleaseOne();
    ASSERT_TRUE(events_.WaitForText(Progress(done, 3))) << done;
  }
  manager.Join();
  EXPECT_EQ(events_.History(),
            (std::vector<std::u16string>{Progress(1, 3), Progress(2, 3), Progress(3, 3)}));
  EXPECT_FALSE(manager.Running());
  EXPECT_EQ(events_.Ended(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadFileBytes(File(std::to_string(i) + ".jpg")), "picture " + std::to_string(i));
  }
}

// A download whose list grows while it runs: each picture published is fetched while more are
// listed, a worker whose picture has ended waits for the next one instead of leaving, a picture
// that fails for a passing cause is tried again meanwhile, and the counts are shown only once
// the list is closed, of the whole list.
TEST_F(EngineManagerTest, PicturesPublishedWhileOthersDownloadAreFetchedAsTheyCome) {
  job_.threadCount = 2;
  job_.retries = 1;
  site_.AddGated("/p0.jpg", "picture 0");
  site_.Add("/p1.jpg", "picture 1");
  site_.Add("/p2.jpg", "busy", 503);
  site_.Add("/p3.jpg", "picture 3");
  const auto list = [this](int i) {
    job_.Append(FromUtf8(site_.Url("/p" + std::to_string(i) + ".jpg")),
                FromUtf8(std::to_string(i) + ".jpg"), u"");
  };
  // Passes the news on until the pictures ended number count.
  const auto reportUntilEnded = [&](PictureDownload& download, size_t count) {
    for (int i = 0; i < 2000 && events_.Ended() < count; ++i) {
      download.Report(events_);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return events_.Ended() >= count;
  };
  {
    PictureDownload download(job_, network_, stop_);
    list(0);
    download.Publish();
    ASSERT_TRUE(site_.WaitForWaiting(1));
    list(1);
    download.Publish();
    ASSERT_TRUE(reportUntilEnded(download, 1));
    // The worker of picture 1 stays for the pictures still to come.
    list(2);
    list(3);
    download.Publish();
    ASSERT_TRUE(reportUntilEnded(download, 3));
    EXPECT_TRUE(events_.History().empty());
    site_.ReleaseAll();
    download.Finish(events_);
  }
  EXPECT_EQ(events_.Ended(), 4u);
  EXPECT_EQ(events_.Started(), 5u);  // picture 2 twice
  EXPECT_EQ(events_.History().back(), Progress(4, 4));
  const DownloadJob& job = job_;
  ASSERT_EQ(job.results.size(), 4u);
  for (int i : {0, 1, 3}) {
    EXPECT_EQ(job.results[i].state, PictureState::kSaved) << i;
    EXPECT_EQ(ReadFileBytes(File(std::to_string(i) + ".jpg")), "picture " + std::to_string(i));
  }
  EXPECT_EQ(job.results[2].state, PictureState::kFailed);
  EXPECT_EQ(job.results[2].outcome.httpStatus, 503);
  const std::vector<std::string> paths = site_.Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/p2.jpg"), 2);
  EXPECT_EQ(job.listLock, nullptr);
}

// The last workers may end and leave while the manager shows the count before the last; the
// last count is still shown.
TEST_F(EngineManagerTest, LastCountIsShownWhenTheLastWorkersLeaveDuringTheTextBeforeIt) {
  site_.Add("/p0.jpg", "picture 0");
  site_.Add("/p1.jpg", "picture 1");
  site_.AddGated("/p2.jpg", "picture 2");
  AddPictures(3);
  std::mutex mutex;
  std::condition_variable changed;
  int workersLeft = 0;
  const WorkerThreadStarter starter = [&](std::thread& thread, std::function<void()> body) {
    thread = std::thread([&, body = std::move(body)] {
      body();
      std::lock_guard lock(mutex);
      ++workersLeft;
      changed.notify_all();
    });
    return true;
  };
  // While "2/3" is shown, the last picture is let go and every worker has left before the
  // text returns.
  bool allLeft = false;
  events_.onText = [&](std::u16string_view text) {
    if (text == Progress(2, 3)) {
      site_.ReleaseOne();
      std::unique_lock lock(mutex);
      allLeft = changed.wait_for(lock, std::chrono::seconds(20), [&] { return workersLeft == 3; });
    }
  };
  DownloadPictures(job_, network_, stop_, events_, starter);
  EXPECT_TRUE(allLeft);
  EXPECT_EQ(events_.Ended(), 3u);
  ASSERT_FALSE(events_.History().empty());
  EXPECT_EQ(events_.History().back(), Progress(3, 3));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadFileBytes(File(std::to_string(i) + ".jpg")), "picture " + std::to_string(i));
  }
}

TEST_F(EngineManagerTest, TenPicturesStartInIndexOrderAtMostSixAtOnce) {
  for (int i = 0; i < 10; ++i) {
    site_.AddGated("/p" + std::to_string(i) + ".jpg", "body" + std::to_string(i));
  }
  AddPictures(10);
  ManagerThread manager(site_, job_, network_, stop_, events_);
  ASSERT_TRUE(site_.WaitForWaiting(6));
  std::vector<std::string> firstSix = site_.Paths();
  std::sort(firstSix.begin(), firstSix.end());
  EXPECT_EQ(firstSix, (std::vector<std::string>{"/p0.jpg", "/p1.jpg", "/p2.jpg", "/p3.jpg",
                                                "/p4.jpg", "/p5.jpg"}));
  // Each freed slot is refilled with the next picture at once.
  for (size_t started = 7; started <= 10; ++started) {
    site_.ReleaseOne();
    ASSERT_TRUE(site_.WaitForRequests(started));
    EXPECT_EQ(site_.Paths().back(), "/p" + std::to_string(started - 1) + ".jpg");
  }
  site_.ReleaseAll();
  manager.Join();
  EXPECT_EQ(site_.MaxInFlight(), 6u);
  EXPECT_EQ(site_.Requests().size(), 10u);
  EXPECT_EQ(events_.History().back(), Progress(10, 10));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ReadFileBytes(File(std::to_string(i) + ".jpg")), "body" + std::to_string(i)) << i;
  }
}

TEST_F(EngineManagerTest, RequestFieldsErrorPagesAndUnreachablePictures) {
  DownloadJob& job = job_;
  site_.Add("/a.jpg", "A");
  site_.Add("/missing.jpg", "<html>gone</html>", 404, "text/html");
  std::filesystem::create_directory(File("sub"));
  const std::string absolute = File("sub/abs.jpg").string();
  // An absolute name outside the save folder is refused before anything is fetched.
  TempDir elsewhere;
  const std::string outside = (elsewhere.path() / "out.jpg").string();
  job.picUrls = {FromUtf8(site_.Url("/a.jpg")), FromUtf8(site_.Url("/missing.jpg")),
                 u"http://127.0.0.1:1/none.jpg", FromUtf8(site_.Url("/a.jpg")),
                 FromUtf8(site_.Url("/outside.jpg"))};
  job.fileNames = {u"plain.jpg", u"error.jpg", u"unreachable.jpg", FromUtf8(absolute),
                   FromUtf8(outside)};
  job.SetHeaders({u"Referer: http://x/page1", u"", u"", u"X-Test: 4", u""});
  Download();
  EXPECT_EQ(events_.Ended(), 5u);
  EXPECT_EQ(job.results[4].state, PictureState::kFailed);
  EXPECT_EQ(job.results[4].reason, kReasonOutsideSaveFolder);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  const std::vector<std::string> paths = site_.Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/outside.jpg"), 0);
  EXPECT_EQ(ReadFileBytes(File("plain.jpg")), "A");
  // The HTTP client turns error statuses down: an error page is not saved as a picture.
  EXPECT_FALSE(std::filesystem::exists(File("error.jpg")));
  EXPECT_FALSE(std::filesystem::exists(File("unreachable.jpg")));
  EXPECT_EQ(job.results[1].reason, u"服务器返回 HTTP 404");
  EXPECT_EQ(job.results[2].outcome.failure, FetchFailure::kTransfer);
  EXPECT_EQ(ReadFileBytes(absolute), "A");
  EXPECT_FALSE(std::filesystem::exists(File(absolute.substr(1))));
  bool sawReferer = false;
  bool sawCustom = false;
  for (const PictureSite::Seen& seen : site_.Requests()) {
    sawReferer |= seen.headers.count("Referer") && seen.headers.at("Referer") == "http://x/page1";
    sawCustom |= seen.headers.count("X-Test") && seen.headers.at("X-Test") == "4";
  }
  EXPECT_TRUE(sawReferer);
  EXPECT_TRUE(sawCustom);
}

TEST_F(EngineManagerTest, PictureWhoseThreadCannotStartCountsAsFinished) {
  for (int i = 0; i < 8; ++i) {
    site_.Add("/p" + std::to_string(i) + ".jpg", "x");
  }
  AddPictures(8);
  // Only the first two slots get a thread: the first pictures of the other four find none, and
  // the two workers serve the pictures after them.
  int calls = 0;
  const WorkerThreadStarter starter = [&calls](std::thread& thread, std::function<void()> body) {
    if (++calls > 2) {
      return false;
    }
    return StartStdThread(thread, std::move(body));
  };
  DownloadPictures(job_, network_, stop_, events_, starter);
  EXPECT_EQ(events_.Ended(), 8u);
  EXPECT_EQ(events_.History().back(), Progress(8, 8));
  const DownloadJob& job = job_;
  for (int i = 0; i < 8; ++i) {
    const bool noThread = i >= 2 && i < 6;
    EXPECT_EQ(std::filesystem::exists(File(std::to_string(i) + ".jpg")), !noThread) << i;
    EXPECT_EQ(job.results[i].state, noThread ? PictureState::kFailed : PictureState::kSaved) << i;
    EXPECT_EQ(job.results[i].reason, noThread ? kReasonNoThread : u"") << i;
  }

  // With no thread at all, every picture counts as finished and none is fetched.
  const size_t requests = site_.Requests().size();
  const size_t texts = events_.History().size();
  const size_t ended = events_.Ended();
  DownloadPictures(job_, network_, stop_, events_,
                   [](std::thread&, std::function<void()>) { return false; });
  EXPECT_EQ(events_.Ended() - ended, 8u);
  EXPECT_EQ(job.CountResults(PictureState::kFailed), 8u);
  EXPECT_EQ(events_.History().size(), texts + 1);
  EXPECT_EQ(events_.History().back(), Progress(8, 8));
  EXPECT_EQ(site_.Requests().size(), requests);
}

// A missing picture is not asked for again and holds its worker for no pause, whatever the
// fetch's retry setting: sixty of them each take one request, and none is still waiting when a
// stop comes a few seconds later.
TEST_F(EngineManagerTest, MissingPicturesFailAtOnceWithOneRequestEach) {
  constexpr int kPictures = 60;
  for (int i = 0; i < kPictures; ++i) {
    site_.Add("/p" + std::to_string(i) + ".jpg", "<html>gone</html>", 404, "text/html");
  }
  AddPictures(kPictures);
  CancelToken done;
  std::thread stopper([this, &done] {
    if (!done.WaitFor(std::chrono::seconds(5))) {
      stop_.Cancel();
    }
  });
  Download();
  done.Cancel();
  stopper.join();
  const DownloadJob& job = job_;
  EXPECT_EQ(job.CountResults(PictureState::kFailed), static_cast<size_t>(kPictures));
  EXPECT_EQ(site_.Requests().size(), static_cast<size_t>(kPictures));
  for (const PictureResult& result : job.results) {
    EXPECT_EQ(result.outcome.httpStatus, 404);
  }
  EXPECT_EQ(events_.History().back(), Progress(kPictures, kPictures));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// A body that is no picture by its first bytes fails with "不是图片" and its Content-Type, and
// leaves no file, whatever the server calls it. The option keeps such bodies.
TEST_F(EngineManagerTest, PicturesAreCheckedByTheirBytes) {
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  site_.Add("/page.jpg", "<!DOCTYPE html><html>login first</html>", 200, "text/html");
  site_.Add("/script.jpg", "(function(){})();", 200, "application/javascript");
  site_.Add("/lies.jpg", std::string(4 << 20, '{'), 200, "image/jpeg");
  site_.Add("/png.jpg", png, 200, "text/plain");
  site_.Add("/vector.jpg", "<?xml version=\"1.0\"?>\n<svg xmlns='http://www.w3.org/2000/svg'/>",
            200, "image/svg+xml");
  DownloadJob& job = job_;
  job.keepNonPictures = false;
  for (const char* path : {"/page.jpg", "/script.jpg", "/lies.jpg", "/png.jpg", "/vector.jpg"}) {
    job.picUrls.push_back(FromUtf8(site_.Url(path)));
    job.fileNames.push_back(FromUtf8(std::string(path + 1)));
  }
  Download();
  const std::vector<std::u16string> reasons = {u"不是图片（text/html）",
                                               u"不是图片（application/javascript）",
                                               u"不是图片（image/jpeg）", u"", u""};
  for (size_t i = 0; i < reasons.size(); ++i) {
    EXPECT_EQ(job.results[i].reason, reasons[i]) << i;
    EXPECT_EQ(job.results[i].state,
              reasons[i].empty() ? PictureState::kSaved : PictureState::kFailed)
        << i;
    EXPECT_EQ(std::filesystem::exists(File(ToUtf8(job.fileNames[i]))), reasons[i].empty()) << i;
  }
  EXPECT_EQ(job.results[2].outcome.failure, FetchFailure::kNotPicture);
  EXPECT_EQ(ReadFileBytes(File("png.jpg")), png);

  job.StartList(FromUtf8(dir_.Slashed()));
  job.keepNonPictures = true;
  job.picUrls = {FromUtf8(site_.Url("/page.jpg"))};
  job.fileNames = {u"kept.jpg"};
  Download();
  EXPECT_EQ(job.results[0].state, PictureState::kSaved);
  EXPECT_EQ(ReadFileBytes(File("kept.jpg")), "<!DOCTYPE html><html>login first</html>");
}

// A file that is there when its picture is saved is never replaced: the picture takes the next
// " (N)" name that neither a file nor another picture of the list has.
TEST_F(EngineManagerTest, PictureWhoseFileExistsTakesTheNextFreeName) {
  site_.Add("/p0.jpg", "new 0");
  site_.Add("/p1.jpg", "new 1");
  DownloadJob& job = job_;
  job.picUrls = {FromUtf8(site_.Url("/p0.jpg")), FromUtf8(site_.Url("/p1.jpg"))};
  job.fileNames = {u"a.jpg", u"a (2).jpg"};
  test::WriteFileBytes(File("a.jpg"), "old");
  test::WriteFileBytes(File("a (1).jpg"), "old 1");
  Download();
  EXPECT_EQ(ReadFileBytes(File("a.jpg")), "old");
  EXPECT_EQ(ReadFileBytes(File("a (1).jpg")), "old 1");
  EXPECT_EQ(ReadFileBytes(File("a (2).jpg")), "new 1");
  EXPECT_EQ(ReadFileBytes(File("a (3).jpg")), "new 0");
  EXPECT_EQ(job.fileNames, (std::vector<std::u16string>{u"a (3).jpg", u"a (2).jpg"}));
  EXPECT_EQ(job.results[0].newName, u"a (3).jpg");
  EXPECT_EQ(job.results[1].newName, u"");
  EXPECT_EQ(job.CountResults(PictureState::kSaved), 2u);
}

TEST_F(EngineManagerTest, SkipExistingFetchesNothingForAPictureWhoseFileExists) {
  site_.Add("/p0.jpg", "new 0");
  site_.Add("/p1.jpg", "new 1");
  AddPictures(2);
  test::WriteFileBytes(File("0.jpg"), "old");
  job_.skipExisting = true;
  Download();
  const DownloadJob& job = job_;
  EXPECT_EQ(ReadFileBytes(File("0.jpg")), "old");
  EXPECT_EQ(ReadFileBytes(File("1.jpg")), "new 1");
  EXPECT_EQ(site_.Paths(), std::vector<std::string>{"/p1.jpg"});
  EXPECT_EQ(job.results[0].state, PictureState::kSkipped);
  EXPECT_EQ(job.results[0].reason, kReasonSkipped);
  EXPECT_EQ(job.results[1].state, PictureState::kSaved);
  EXPECT_EQ(job.CountResults(PictureState::kFailed), 0u);
}

TEST_F(EngineManagerTest, PictureThatSendsNothingForTheStallLimitFails) {
  // Its headers come, then not one byte of its body (a stall after some bytes may end with a
  // last piece under 1 KB, "too slow" rather than "nothing").
  site_.AddStall("/p0.jpg", "s");
  AddPictures(1);
  job_.stallTimeoutMs = 300;
  Download();
  const PictureResult& result = job_.results[0];
  EXPECT_EQ(result.state, PictureState::kFailed);
  EXPECT_EQ(result.outcome.failure, FetchFailure::kStalled);
  EXPECT_EQ(result.reason, u"300 毫秒内没有收到数据");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  site_.ReleaseAll();
}

TEST_F(EngineManagerTest, StopCancelsRunningTransfersAndLeavesNoPartialFile) {
  site_.AddStall("/p0.jpg", std::string(200000, 's'));
  site_.AddGated("/p1.jpg", "one");
  site_.AddGated("/p2.jpg", "two");
  AddPictures(3);
  ManagerThread manager(site_, job_, network_, stop_, events_);
  ASSERT_TRUE(site_.WaitForWaiting(3));
  // One gated picture is let go and saved; then the stop cancels the stalled and the other gated
  // transfer.
  site_.ReleaseOne();
  ASSERT_TRUE(events_.WaitForText(Progress(1, 3)));
  stop_.Cancel();
  manager.Join();
  EXPECT_FALSE(manager.Running());
  EXPECT_FALSE(std::filesystem::exists(File("0.jpg")));
  // Whichever gated picture was let go is saved whole; the other was cancelled.
  EXPECT_NE(std::filesystem::exists(File("1.jpg")), std::filesystem::exists(File("2.jpg")));
  EXPECT_EQ(job_.results[0].state, PictureState::kStopped);
  EXPECT_EQ(job_.CountResults(PictureState::kStopped), 2u);
  EXPECT_EQ(job_.CountResults(PictureState::kFailed), 0u);
  // Only whole pictures are on disk: no temporary or partial file of the cancelled transfers.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    const std::string bytes = ReadFileBytes(entry.path());
    EXPECT_TRUE(bytes == "one" || bytes == "two") << name;
  }
}

TEST_F(EngineManagerTest, StopEndsAStalledRun) {
  site_.AddStall("/p0.jpg", std::string(100000, 's'));
  AddPictures(1);
  ManagerThread manager(site_, job_, network_, stop_, events_);
  ASSERT_TRUE(site_.WaitForWaiting(1));
  stop_.Cancel();
  manager.Join();
  EXPECT_FALSE(manager.Running());
  EXPECT_EQ(events_.Ended(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// The files this process has open in folder that hold a picture's body as it arrives (unnamed
// ones, or hidden temporary ones where the file system has no unnamed files), each opened once
// more here through its /proc entry so that the test holds it too.
std::vector<int> HoldPartFiles(const std::filesystem::path& folder) {
  const std::string prefix = folder.string() + "/";
  std::vector<int> held;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(prefix) &&
        (target.ends_with(" (deleted)") || target.find(".tarnwick-part-") != std::string::npos)) {
      const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        held.push_back(fd);
      }
    }
  }
  return held;
}

long long FileBytes(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Six pictures written as fast as they come when the stop comes: the stop ends the run without
// waiting for the file system to free what the pictures had written (which can take most of a
// second a gigabyte), and that is freed afterwards, even though the test holds each file open.
TEST_F(EngineManagerTest, StopDuringFastWritesDoesNotWaitForTheFilesToBeFreed) {
  constexpr long long kInFlight = 32LL << 20;  // each picture's bytes on disk when the stop comes
  test::FaultServer endless;
  for (int i = 0; i < 6; ++i) {
    endless.Route("/p" + std::to_string(i) + ".jpg",
                  {test::FaultServer::Send(test::FaultServer::Head(200, -1)),
                   test::FaultServer::Repeat("endless ", UINT64_MAX)});
  }
  DownloadJob& job = job_;
  job.pictureLimits = PictureLimits{0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    job.picUrls.push_back(FromUtf8(endless.Url("/p" + std::to_string(i) + ".jpg")));
    job.fileNames.push_back(FromUtf8(std::to_string(i) + ".jpg"));
  }
  std::thread manager([this] { Download(); });
  std::vector<int> held;
  for (int tries = 0; tries < 3000; ++tries) {  // at most a minute
    for (int fd : held) {
      close(fd);
    }
    held = HoldPartFiles(dir_.path());
    if (held.size() == 6 &&
        std::all_of(held.begin(), held.end(), [](int fd) { return FileBytes(fd) >= kInFlight; })) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(held.size(), 6u);

  // Lifted again however the test ends, so that the session's end does not wait for ever.
  struct Hold {
    explicit Hold(NetworkSession& network) : releaser(network.Parts().releaser) {
      releaser.Hold(true);
    }
    ~Hold() { releaser.Hold(false); }
    net_internal::FileReleaser& releaser;
  };
  auto hold = std::make_unique<Hold>(network_);
  const auto stop = std::chrono::steady_clock::now();
  stop_.Cancel();
  manager.join();
  const auto took = std::chrono::steady_clock::now() - stop;
  std::printf(
      "the stop took %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(job.CountResults(PictureState::kStopped), 6u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  // Not freed yet: the run did not wait for it.
  for (int fd : held) {
    EXPECT_GE(FileBytes(fd), kInFlight);
  }
  hold.reset();
  network_.Parts().releaser.Wait();
  for (int fd : held) {
    EXPECT_EQ(FileBytes(fd), 0);
    close(fd);
  }
  job.pictureLimits = PictureLimits{};
}

}  // namespace
}  // namespace tarnwick
