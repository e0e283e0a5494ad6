// A job's pictures handed to two real aria2 daemons on loopback ("aria2c --enable-rpc" with a
// secret, each with its own folder) against a loopback picture site: the spread over both, the
// files, names and results of a local run, the headers the daemons send, a daemon that is down
// at the start or killed mid-run, a wrong secret, a stop and a detached run.

#include "job/daemon_handoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "download/aria2_daemon.h"
#include "job/job_launcher.h"
#include "job/run_job.h"
#include "net/network.h"
#include "tests/job/recording_observer.h"
#include "tests/support/aria2_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::Aria2Process;
using test::HttpTestServer;
using test::ReadFileBytes;
using test::RecordingObserver;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;

// Starts both daemons, signs the job's calls and opens the direct connections of the stop test.
// ExpectSecretNeverShown searches for it as plain text, so it has to be a string no message would
// hold by chance.
constexpr char kSecret[] = "tw-Secret-4f9c2a";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png data";

// The bytes of picture n: a JPEG head and its number, so that every file is told apart.
std::string PictureBytes(size_t n) {
  // The number of filler bytes depends on n, so neighbouring pictures differ in length as well as
  // in text: picture 7 has 4 + 8 + 1 + 1 + 207 = 221 bytes. A mixed-up size then shows in the
  // checks of picture.bytes.
  return std::string("\xFF\xD8\xFF\xE0", 4) + "picture " + std::to_string(n) + " " +
         std::string(200 + n % 50, 'x');
}

// These three numbers count from 1, as the page does; the entry in result.pictures is one lower,
// so 13 is pictures[12]. A page with fewer pictures than a number simply lacks that special case.
constexpr size_t kMissing = 13;    // answers 404
constexpr size_t kPngAsJpeg = 7;   // a PNG behind a ".jpg" address
// Served with status 200 and an image/jpeg type, so a daemon downloads it as a success. Only the
// bytes tell that it is no picture.
constexpr size_t kNoPicture = 21;  // a page behind a ".jpg" address
const std::string kPage = "<!DOCTYPE html><html><body>not a picture</body></html>";

// What the site serves as picture n.
std::string ServedBytes(size_t n) {
  return n == kPngAsJpeg ? kPng : n == kNoPicture ? kPage : PictureBytes(n);
}

// Pads to four digits, so 13 gives "/p/0013.jpg". Even a 20-digit number needs just 28 bytes with
// the closing zero and fits the buffer.
std::string PicturePath(size_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "/p/%04zu.jpg", n);
  return name;
}

// A recording observer that kills a daemon once a number of pictures have ended.
class KillingObserver : public RecordingObserver {
 public:
  // Keeps a reference to the daemon, so the daemon has to outlive the observer. The tests pass one
  // owned by the fixture and keep the observer on their own stack.
  KillingObserver(Aria2Process& victim, size_t after) : victim_(victim), after_(after) {}
  void OnPictureEnded(size_t index, const PictureEnd& end) override {
    RecordingObserver::OnPictureEnded(index, end);
    // The end is recorded before the kill, and the exact comparison makes the kill happen once.
    // Failed pictures count too. Since this runs inside the job's callback, the daemon dies while
    // the run is still under way.
    if (++ended_ == after_) {
      victim_.Kill();
    }
  }

 private:
  Aria2Process& victim_;
  const size_t after_;
  size_t ended_ = 0;
};

class DaemonHandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each daemon has its own folder beside "save", so files that end up in "save" got there
    // because the job asked for it. Six downloads at once per daemon gives twelve slots in all.
    for (const char* name : {"daemon-a", "daemon-b"}) {
      daemons_.push_back(std::make_unique<Aria2Process>(
          dir_.path() / name, kSecret, std::vector<std::string>{"--max-concurrent-downloads=6"}));
      // A fatal failure here ends SetUp and keeps the test body from running, so daemons_[0] and
      // daemons_[1] below exist whenever they are used.
      ASSERT_TRUE(daemons_.back()->Started()) << daemons_.back()->Error();
    }
    request_.network = &network_;
    request_.startFolder = FromUtf8(dir_.Slashed());
    request_.saveFolder = FromUtf8(dir_.Slashed() + "save");
    request_.rules.range.pageUrl = FromUtf8(site_.Url("/gal.html"));
    // The text between these two marks is taken as a picture address, so the pages of these tests
    // must write each one as src="...".
    request_.rules.kstart = u"src=\"";
    request_.rules.kend = u"\"";
    request_.settings.albumMode = 1;  // no album folder: the pictures go into the save folder
    request_.config.rpcDaemons = {daemons_[0]->Url(), daemons_[1]->Url()};
    request_.config.rpcSecret = kSecret;
  }
  void TearDown() override {
    daemons_.clear();  // before the site, which then stops at once
    network_.CloseIdleConnections();
  }

  // A page of count pictures, each answered after delayMs (or, with stall, not before the
  // site's end); but for a stall, kMissing is missing and kNoPicture is a page.
  void ServePictures(size_t count, int delayMs = 0, bool stall = false) {
    std::string page = "<title>Daemons</title>";
    for (size_t n = 1; n <= count; ++n) {
      page += "<img src=\"" + PicturePath(n) + "\">";
      // Under stall this picture must hang like the others: a 404 would end it before the stop and
      // break the stop test's expectation that each picture is stopped.
      if (n == kMissing && !stall) {
        site_.Error(PicturePath(n), 404, "gone");
        continue;
      }
      const std::string body = stall ? PictureBytes(n) : ServedBytes(n);
      // The handler answers after this function has returned, so it holds its own copies of the
      // body, the delay and the flag.
      site_.Route(PicturePath(n),
                  [body, delayMs, stall](const TestRequest&, TestResponse& response) {
                    response.contentType = "image/jpeg";
                    response.body = body;
                    response.delayMs = delayMs;
                    response.stallBeforeHeaders = stall;
                  });
    }
    site_.Serve("/gal.html", page);
  }

  // Joins the name straight to "save", which is right only while albumMode is 1; with an album
  // folder the file would lie one level deeper.
  std::filesystem::path Saved(const std::u16string& name) const {
    return dir_.path() / "save" / ToUtf8(name);
  }

  // No text the job showed holds the secret.
  void ExpectSecretNeverShown(const JobResult& result) const {
    // Reads the fixture's observer_, so a run recorded by another observer is not covered here.
    // The reasons and daemon addresses are checked as well because they are kept in the result,
    // apart from the messages.
    for (const std::u16string& text : observer_.Messages()) {
      EXPECT_EQ(ToUtf8(text).find(kSecret), std::string::npos) << ToUtf8(text);
    }
    for (const std::u16string& text : observer_.StatusHistory()) {
      EXPECT_EQ(ToUtf8(text).find(kSecret), std::string::npos) << ToUtf8(text);
    }
    for (const JobPicture& picture : result.pictures) {
      EXPECT_EQ(ToUtf8(picture.reason).find(kSecret), std::string::npos);
      EXPECT_EQ(ToUtf8(picture.daemon).find(kSecret), std::string::npos);
    }
  }

  // Members are destroyed from the last to the first: the request goes before the network session
  // it points to, and the folder goes after the daemons and the site, which are done with it by
  // then.
  TempDir dir_;
  HttpTestServer site_;
  NetworkSession network_;
  std::vector<std::unique_ptr<Aria2Process>> daemons_;
  JobRequest request_;
  RecordingObserver observer_;
};

TEST_F(DaemonHandoffTest, FiveHundredPicturesAreSpreadOverBothDaemonsAndMatchALocalRun) {
  constexpr size_t kCount = 500;
  ServePictures(kCount);
  // Without the format fix picture 7 would keep its .jpg name, and the .png check below would
  // fail.
  request_.settings.options = OPT_FIX_FORMAT;
  const JobResult handed = RunJob(request_, observer_);

  ASSERT_EQ(handed.pictures.size(), kCount);
  std::map<std::u16string, size_t> perDaemon;
  for (size_t i = 0; i < kCount; ++i) {
    const JobPicture& picture = handed.pictures[i];
    const size_t n = i + 1;
    SCOPED_TRACE(ToUtf8(picture.address));
    if (n == kMissing) {
      EXPECT_EQ(picture.state, PictureState::kFailed);
      // rfind with position 0 tests for a prefix. Error 3 is aria2's code for a resource that was
      // not found, which is how it reports the 404.
      EXPECT_EQ(ToUtf8(picture.reason).rfind("aria2 错误 3", 0), 0u) << ToUtf8(picture.reason);
      continue;
    }
    if (n == kNoPicture) {
      EXPECT_EQ(picture.state, PictureState::kFailed);
      EXPECT_EQ(picture.outcome.failure, FetchFailure::kNotPicture);
      // The daemon had stored the page as a finished download, so the job has to look at the bytes
      // and delete the file itself.
      EXPECT_FALSE(std::filesystem::exists(Saved(picture.fileName)));
      continue;
    }
    ASSERT_EQ(picture.state, PictureState::kSaved) << ToUtf8(picture.reason);
    EXPECT_FALSE(picture.gid.empty());
    // An entry appears with a daemon's first saved picture, so the size of the map tells how many
    // daemons saved something.
    ++perDaemon[picture.daemon];
    const std::string bytes = ReadFileBytes(Saved(picture.fileName));
    EXPECT_EQ(bytes, ServedBytes(n));
    EXPECT_EQ(picture.bytes, bytes.size());
  }
  // Both daemons took part: the spread follows their free slots, and both have them.
  ASSERT_EQ(perDaemon.size(), 2u);
  for (const auto& [daemon, count] : perDaemon) {
    EXPECT_GT(count, 0u) << ToUtf8(daemon);
  }
  // The PNG got its extension as after a local download.
  EXPECT_EQ(std::filesystem::path(ToUtf8(handed.pictures[6].fileName)).extension(), ".png");
  EXPECT_EQ(handed.end, JobEnd::kFinished);
  EXPECT_EQ(handed.Count(PictureState::kSaved), kCount - 2);
  EXPECT_EQ(handed.Count(PictureState::kFailed), 2u);
  // The total in the end text takes in the failures: 500 pictures of which 2 failed, not 498.
  EXPECT_NE(handed.endText.find(u"下载图片500张，失败2张"), std::u16string::npos);
  EXPECT_EQ(observer_.StatusHistory().back(), handed.endText);
  ExpectSecretNeverShown(handed);

  // The same job downloaded here: the same names, states and end.
  JobRequest local = request_;
  // With no daemon listed the job downloads by itself. Its own folder keeps names from clashing
  // with the files of the first run, which would change them, and its own observer keeps the two
  // histories apart.
  local.config.rpcDaemons.clear();
  local.saveFolder = FromUtf8(dir_.Slashed() + "local");
  RecordingObserver localObserver;
  const JobResult here = RunJob(local, localObserver);
  ASSERT_EQ(here.pictures.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(here.pictures[i].fileName, handed.pictures[i].fileName);
    EXPECT_EQ(here.pictures[i].state, handed.pictures[i].state);
    // Compares just whether the bytes were refused as no picture. The 404 may carry a different
    // failure kind on each side, since one comes from aria2 and the other from the job's own
    // download.
    EXPECT_EQ(here.pictures[i].outcome.failure == FetchFailure::kNotPicture,
              handed.pictures[i].outcome.failure == FetchFailure::kNotPicture);
    EXPECT_EQ(here.pictures[i].bytes, handed.pictures[i].bytes);
  }
  EXPECT_EQ(here.end, handed.end);
}

TEST_F(DaemonHandoffTest, DaemonsSendTheRefererTheCookiesAndTheAgentOfTheRun) {
  ServePictures(3);
  request_.config.sendReferer = true;
  request_.config.userAgent = "TarnwickDaemonTest/1.0";
  // The cookie goes into the job's network session, not into the daemons, so it can reach the site
  // from them only if the job passes it on. Its path /p covers addresses such as /p/0001.jpg.
  ASSERT_TRUE(network_.Cookies().AddFromResponse(site_.Url("/"), "sid=abc123; Path=/p"));
  const JobResult result = RunJob(request_, observer_);
  ASSERT_EQ(result.Count(PictureState::kSaved), 3u);
  size_t seen = 0;
  for (const TestRequest& request : site_.Requests()) {
    // The job fetches the page itself, so that request says nothing about the daemons. The count
    // of 3 below keeps the loop from passing when no picture request was seen.
    if (request.path.rfind("/p/", 0) != 0) {
      continue;
    }
    ++seen;
    SCOPED_TRACE(request.path);
    EXPECT_EQ(request.Header("Referer"), site_.Url("/gal.html"));
    EXPECT_EQ(request.Header("Cookie"), "sid=abc123");
    EXPECT_EQ(request.Header("User-Agent"), "TarnwickDaemonTest/1.0");
  }
  EXPECT_EQ(seen, 3u);
}

TEST_F(DaemonHandoffTest, PictureLargerThanTheLimitFailsAsInALocalRun) {
  // 215 bytes of picture 1 plus 1,048,576 filler bytes come to 1,048,791, just over the limit of 1
  // MB set below. The JPEG head makes size the sole reason to refuse it.
  const std::string big = PictureBytes(1) + std::string(std::size_t{1} << 20, 'b');
  site_.Serve("/gal.html", "<img src=\"/big.jpg\"><img src=\"/small.jpg\">");
  site_.Serve("/big.jpg", big, "image/jpeg");
  site_.Serve("/small.jpg", PictureBytes(2), "image/jpeg");
  request_.config.pictureSizeLimitMb = 1;
  const JobResult handed = RunJob(request_, observer_);
  JobRequest local = request_;
  local.config.rpcDaemons.clear();
  local.saveFolder = FromUtf8(dir_.Slashed() + "local");
  RecordingObserver localObserver;
  const JobResult here = RunJob(local, localObserver);
  ASSERT_EQ(handed.pictures.size(), 2u);
  ASSERT_EQ(here.pictures.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(handed.pictures[i].state, here.pictures[i].state) << i;
    EXPECT_EQ(handed.pictures[i].reason, here.pictures[i].reason) << i;
  }
  EXPECT_EQ(handed.pictures[0].outcome.failure, FetchFailure::kTooLarge);
  EXPECT_FALSE(std::filesystem::exists(Saved(handed.pictures[0].fileName)));
  // The small picture shows that the limit stops one file and not the run.
  EXPECT_EQ(handed.pictures[1].state, PictureState::kSaved);
}

TEST_F(DaemonHandoffTest, DaemonThatIsDownAtTheStartIsNamedAndLeftOut) {
  ServePictures(20);
  const std::string down =
      "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/jsonrpc";
  request_.config.rpcDaemons = {down, daemons_[1]->Url()};
  const JobResult result = RunJob(request_, observer_);
  const std::vector<std::u16string> messages = observer_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(ToUtf8(messages[0]).find(down), std::string::npos) << ToUtf8(messages[0]);
  EXPECT_NE(messages[0].find(u"已略过"), std::u16string::npos);
  // Of 20 pictures number 13 is missing, and kNoPicture (21) is beyond the page's end, so 19 are
  // saved.
  EXPECT_EQ(result.Count(PictureState::kSaved), 19u);  // all but the missing one
  for (const JobPicture& picture : result.pictures) {
    if (picture.state == PictureState::kSaved) {
      EXPECT_EQ(ToUtf8(picture.daemon), daemons_[1]->Url());
    }
  }
}

TEST_F(DaemonHandoffTest, WrongSecretIsOneMessageAndEndsTheRunWithAnError) {
  ServePictures(50);
  // Both daemons were started with the other secret, so both refuse. The job must put both
  // addresses into one message instead of showing one for each.
  request_.config.rpcSecret = "not-the-secret";
  const JobResult result = RunJob(request_, observer_);
  EXPECT_EQ(result.end, JobEnd::kError);
  EXPECT_EQ(result.message, kMsgNoDaemon);
  size_t refusals = 0;
  for (const std::u16string& text : observer_.Messages()) {
    EXPECT_EQ(ToUtf8(text).find("not-the-secret"), std::string::npos) << ToUtf8(text);
    if (text.find(u"拒绝了密钥") != std::u16string::npos) {
      ++refusals;
      EXPECT_NE(ToUtf8(text).find(daemons_[0]->Url()), std::string::npos);
      EXPECT_NE(ToUtf8(text).find(daemons_[1]->Url()), std::string::npos);
    }
  }
  EXPECT_EQ(refusals, 1u);
  for (const JobPicture& picture : result.pictures) {
    EXPECT_EQ(picture.state, PictureState::kNotTried);
  }
  // With no daemon accepted the job must not fall back to downloading by itself, so the site never
  // sees a request for the first picture.
  EXPECT_EQ(site_.RequestCount(PicturePath(1)), 0u);
}

TEST_F(DaemonHandoffTest, DaemonKilledMidRunLeavesNoPictureLost) {
  constexpr size_t kCount = 200;
  // The delay of 15 ms per answer keeps downloads open and pictures waiting when the daemon dies;
  // with instant answers the run could be almost over by then.
  ServePictures(kCount, 15);
  // The first daemon goes away as soon as ten pictures have ended.
  KillingObserver observer(*daemons_[0], 10);
  const JobResult result = RunJob(request_, observer);

  ASSERT_EQ(result.pictures.size(), kCount);
  size_t lostMessages = 0;
  for (const std::u16string& text : observer.Messages()) {
    lostMessages += text.find(u"已断开") != std::u16string::npos ? 1 : 0;
  }
  EXPECT_EQ(lostMessages, 1u);
  size_t byTheOther = 0;
  for (size_t i = 0; i < kCount; ++i) {
    const JobPicture& picture = result.pictures[i];
    SCOPED_TRACE(ToUtf8(picture.address));
    if (i + 1 == kMissing || i + 1 == kNoPicture) {
      EXPECT_EQ(picture.state, PictureState::kFailed);
      continue;
    }
    ASSERT_EQ(picture.state, PictureState::kSaved) << ToUtf8(picture.reason);
    EXPECT_EQ(ReadFileBytes(Saved(picture.fileName)), ServedBytes(i + 1));
    byTheOther += ToUtf8(picture.daemon) == daemons_[1]->Url() ? 1 : 0;
  }
  // The killed daemon was gone after ten ended pictures, so the other one must have saved more
  // than half, including those taken over from the first.
  EXPECT_GT(byTheOther, kCount / 2);
  // No control file of a killed download is left beside the pictures.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "save")) {
    // aria2 keeps a control file with this extension beside a download until it is complete; a
    // killed daemon cannot remove its own.
    EXPECT_NE(entry.path().extension(), ".aria2") << entry.path();
  }
  EXPECT_EQ(result.end, JobEnd::kFinished);
}

TEST_F(DaemonHandoffTest, LastDaemonGoneFailsWhatIsLeftWithItsReason) {
  ServePictures(60, 15);
  request_.config.rpcDaemons = {daemons_[0]->Url()};
  KillingObserver observer(*daemons_[0], 5);
  const JobResult result = RunJob(request_, observer);
  size_t failed = 0;
  for (const JobPicture& picture : result.pictures) {
    EXPECT_TRUE(picture.state == PictureState::kSaved || picture.state == PictureState::kFailed)
        << ToUtf8(picture.address);
    // How many pictures are left at the kill depends on timing, so the test asks for at least one
    // with this reason. Others may fail for their own, such as the missing one.
    failed += picture.reason == kReasonNoDaemonLeft ? 1 : 0;
  }
  EXPECT_GT(failed, 0u);
  // The sum proves that each picture got a final state: none stays untried when the last daemon
  // goes.
  EXPECT_EQ(result.Count(PictureState::kSaved) + result.Count(PictureState::kFailed), 60u);
}

TEST_F(DaemonHandoffTest, StopRemovesWhatTheDaemonsHaveNotFinished) {
  ServePictures(30, 0, true);  // no picture is ever answered before the stop
  JobLauncher launcher;
  ASSERT_TRUE(launcher.Start(request_, observer_));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The stop has to come while downloads are open, so the test waits for requests to reach the
  // site, up to a deadline that turns a stuck run into a failure.
  while (site_.Requests().size() < 6 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(site_.Requests().size(), 6u);
  launcher.Stop();
  // Stop only asks the job to end; the result is read after Join, when the job has finished.
  launcher.Join();
  const JobResult result = launcher.Result();
  EXPECT_EQ(result.end, JobEnd::kStopped);
  std::map<std::string, std::vector<std::string>> gids;
  for (const JobPicture& picture : result.pictures) {
    EXPECT_EQ(picture.state, PictureState::kStopped)
        << ToUtf8(picture.address) << " " << ToUtf8(picture.reason) << " " << ToUtf8(picture.gid);
    // A picture without a gid was never handed to a daemon, so there is nothing to ask about. The
    // gids are grouped by daemon because each daemon knows only its own.
    if (!picture.gid.empty()) {
      gids[ToUtf8(picture.daemon)].push_back(ToUtf8(picture.gid));
    }
  }
  EXPECT_TRUE(observer_.Messages().empty());
  ASSERT_FALSE(gids.empty());
  for (const auto& [url, list] : gids) {
    // Asks the daemon directly over a connection of the test's own, so the check does not rest on
    // what the job reports about itself.
    Aria2Daemon daemon(url, kSecret, JsonRpcOptions{});
    std::vector<DaemonStatus> statuses;
    ASSERT_EQ(daemon.Status(list, statuses), DaemonCall::kOk);
    // A removed download that had started is kept as removed; one still waiting is gone.
    for (const DaemonStatus& status : statuses) {
      EXPECT_TRUE(status.status == "removed" || status.status == "unknown") << status.status;
    }
    DaemonLoad load;
    ASSERT_EQ(daemon.Load(load), DaemonCall::kOk);
    EXPECT_EQ(load.active + load.waiting, 0u) << url;
  }
  // Neither partial files nor control files may remain. The folder itself must still exist, as
  // is_empty throws for a missing path.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "save"));
}

TEST_F(DaemonHandoffTest, DetachedRunHandsEverythingOverAndTheDaemonsFinishIt) {
  constexpr size_t kCount = 40;
  ServePictures(kCount, 20);
  request_.config.rpcDetach = true;
  const JobResult result = RunJob(request_, observer_);
  EXPECT_EQ(result.end, JobEnd::kFinished);
  ASSERT_EQ(result.pictures.size(), kCount);
  std::set<std::u16string> daemons;
  for (const JobPicture& picture : result.pictures) {
    // The job does not wait for the outcome, so the state stays kNotTried even though a gid shows
    // that the picture was handed over.
    EXPECT_EQ(picture.state, PictureState::kNotTried);
    EXPECT_FALSE(picture.gid.empty());
    daemons.insert(picture.daemon);
  }
  EXPECT_EQ(daemons.size(), 2u);
  // The daemons go on without the job.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t arrived = 0;
  while (std::chrono::steady_clock::now() < until) {
    // Counted afresh on each pass, as a file found earlier would otherwise be counted again.
    arrived = 0;
    for (size_t i = 0; i < kCount; ++i) {
      // Comparing whole contents keeps a half-written file from counting. Picture 21 does count,
      // as the page it was served: no job is left to check the bytes and delete it. So 40 pictures
      // give 39 files, short of just the 404.
      arrived += i + 1 != kMissing &&
                         ReadFileBytes(Saved(result.pictures[i].fileName)) == ServedBytes(i + 1)
                     ? 1
                     : 0;
    }
    if (arrived == kCount - 1) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(arrived, kCount - 1);
}

}  // namespace
}  // namespace tarnwick
