// Whole runs from the main window's Download button, through the recording window and the
// presenter layer alone (no Qt), as the Qt window drives them: the press reads the controls into
// the job's request on the pressing thread, the job thread writes the status line and the
// button's caption through the window's observer, and the window joins the job when it hears of
// its end. The thread sanitizer runs these too.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "job/run_job.h"
#include "net/network.h"
#include "settings/settings.h"
#include "tests/support/aria2_process.h"
#include "tests/support/picture_site.h"
#include "tests/support/temp_dir.h"
#include "tests/window/recording_window.h"
#include "text/unicode.h"
#include "window/control_ids.h"
#include "window/main_window_core.h"
#include "window/menu_ids.h"
#include "window/window_job_observer.h"

namespace tarnwick {
namespace {

using test::PictureSite;
using test::ReadFileBytes;
using test::RecordingWindow;
using test::TempDir;

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg data";

// A main window core in a working folder of its own (the current folder, which holds a copy of
// the shipped rule database), whose end-of-job report is handed back the way the Qt window posts
// it to its own thread.
class DownloadButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(TARNWICK_RULE_DATABASE, dir_.path() / "config.nrk");
    places_.currentFolder = FromUtf8(dir_.path().string());
    places_.homeFolder = FromUtf8((dir_.path() / "home").string());
    places_.configHome = FromUtf8((dir_.path() / "home" / ".config").string());
    places_.shippedDatabase = FromUtf8(TARNWICK_RULE_DATABASE);
    core_.SetOnJobFinished([this] {
      std::lock_guard lock(mutex_);
      ++finished_;
      changed_.notify_all();
    });
  }
  void TearDown() override {
    site_.ReleaseAll();
    network_.CloseIdleConnections();
  }

  // Waits until the job thread has reported its end n times in all, then hands the report to
  // the core on this thread.
  bool WaitForJobEnd(int n) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return finished_ >= n; })) {
      return false;
    }
    lock.unlock();
    core_.OnJobFinished();
    return true;
  }

  std::filesystem::path Path(const std::string& name) const { return dir_.path() / name; }

  NetworkSession network_;
  TempDir dir_;
  PictureSite site_;
  StartUpPlaces places_;
  RecordingWindow window_;
  MainWindowCore core_{window_, network_};
  std::mutex mutex_;
  std::condition_variable changed_;
  int finished_ = 0;
};

TEST_F(DownloadButtonTest, AWholeRunFromTheButtonAndAStop) {
  site_.Add("/g/01.html",
            "<title>整个相册</title><img src=\"a.jpg\"><img src=\"b.jpg\"><img src=\"c.jpg\">", 200,
            "text/html; charset=utf-8");
  site_.Add("/g/a.jpg", kJpeg + "a");
  site_.Add("/g/b.jpg", kJpeg + "b");
  site_.AddGated("/g/c.jpg", kJpeg + "c");
  core_.StartUp(places_, FromUtf8(site_.Url("/g/(*).html")));
  window_.SetText(ctl::kRangeFrom, u"1");
  window_.SetText(ctl::kRangeTo, u"1");
  window_.SetText(ctl::kWildcardWidth, u"2");

  core_.StartOrStopRun();
  EXPECT_TRUE(core_.JobActive());
  // The request was read at the press: what the user types during the run is for the next one.
  window_.SetText(ctl::kStart, u"nothing matches this");
  ASSERT_TRUE(window_.WaitForText(ctl::kStatus, u"已下载2/3......"));
  EXPECT_EQ(window_.GetText(ctl::kDownloadButton), u"终止下载");
  // While the pictures download, "打开" opens the album folder.
  core_.OnOpenSaveFolder();
  site_.ReleaseAll();
  ASSERT_TRUE(WaitForJobEnd(1));
  EXPECT_FALSE(core_.JobActive());
  EXPECT_EQ(window_.History(ctl::kDownloadButton),
            (std::vector<std::u16string>{u"终止下载", u"下载"}));
  const std::vector<std::u16string> status = window_.History(ctl::kStatus);
  // While the page is still read the pictures may end already: the listing's texts then tell
  // the pictures downloaded too, "已获取到2张图片信息，已下载1张".
  std::vector<std::u16string> listing;
  for (const std::u16string& text : status) {
    const std::u16string shown = text.substr(0, text.find(u"，已下载"));
    if (listing.empty() || listing.back() != shown) {
      listing.push_back(shown);
    }
  }
  ASSERT_GE(listing.size(), 6u);
  EXPECT_EQ(std::vector<std::u16string>(listing.begin(), listing.begin() + 5),
            (std::vector<std::u16string>{u"正在获取网页信息....", u"已获取到1张图片信息",
                                         u"已获取到2张图片信息", u"已获取到3张图片信息",
                                         u"已开始下载图片"}));
  EXPECT_TRUE(std::regex_match(ToUtf8(status.back()),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:下载结束，)"
                                          R"(下载图片3张，用时 \d+s)")))
      << ToUtf8(status.back());
  EXPECT_EQ(core_.LastResult().endText, status.back());
  EXPECT_EQ(core_.LastResult().Count(PictureState::kSaved), 3u);
  const std::filesystem::path album = Path("整个相册");
  EXPECT_EQ(ReadFileBytes(album / "1.jpg"), kJpeg + "a");
  EXPECT_EQ(ReadFileBytes(album / "3.jpg"), kJpeg + "c");
  EXPECT_EQ(window_.OpenedFolders(), (std::vector<std::u16string>{FromUtf8(album.string() + "/")}));
  EXPECT_TRUE(window_.Messages().empty());
  // The progress bar went from nothing to all three pictures, one end at a time, and every
  // saved picture has its tile.
  const std::vector<RunProgress> progress = window_.Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), RunProgress{});
  EXPECT_EQ(progress.back().total, 3u);
  EXPECT_EQ(progress.back().ended, 3u);
  EXPECT_EQ(progress.back().saved, 3u);
  EXPECT_EQ(progress.back().bytes, 3 * (kJpeg.size() + 1));
  EXPECT_EQ(progress.back().Permille(), 1000);
  // (While the page is still read the total grows, and the bar is of the pictures listed then.)
  for (size_t i = 1; i < progress.size(); ++i) {
    if (progress[i].total == progress[i - 1].total) {
      EXPECT_GE(progress[i].Permille(), progress[i - 1].Permille()) << i;
    }
  }
  std::vector<std::u16string> tilePaths;
  for (const PictureTile& tile : window_.Pictures()) {
    EXPECT_EQ(tile.state, PictureState::kSaved);
    EXPECT_EQ(tile.address,
              FromUtf8(site_.Url("/g/")) + static_cast<char16_t>(u'a' + tile.index) + u".jpg");
    tilePaths.push_back(tile.path);
  }
  std::sort(tilePaths.begin(), tilePaths.end());
  EXPECT_EQ(tilePaths, (std::vector<std::u16string>{FromUtf8((album / "1.jpg").string()),
                                                    FromUtf8((album / "2.jpg").string()),
                                                    FromUtf8((album / "3.jpg").string())}));

  // A second run, stopped with the same button while its pictures wait.
  PictureSite slow;
  slow.Add("/h.html", "<title>停下</title><img src=\"/1.jpg\"><img src=\"/2.jpg\">", 200,
           "text/html; charset=utf-8");
  slow.AddGated("/1.jpg", kJpeg);
  slow.AddGated("/2.jpg", kJpeg);
  window_.SetText(ctl::kPageUrl, FromUtf8(slow.Url("/h.html")));
  window_.SetText(ctl::kStart, u"src=\"");
  core_.StartOrStopRun();
  ASSERT_TRUE(slow.WaitForWaiting(2));
  EXPECT_EQ(window_.GetText(ctl::kDownloadButton), u"终止下载");
  core_.StartOrStopRun();
  ASSERT_TRUE(WaitForJobEnd(2));
  EXPECT_EQ(window_.GetText(ctl::kDownloadButton), u"下载");
  // Nothing was saved, and the status line says the run was stopped.
  EXPECT_TRUE(std::regex_match(ToUtf8(window_.GetText(ctl::kStatus)),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:下载已终止，)"
                                          R"(保存图片0张，用时 \d+s)")))
      << ToUtf8(window_.GetText(ctl::kStatus));
  EXPECT_EQ(window_.GetText(ctl::kStatus), StoppedEndText(core_.LastResult()));
  EXPECT_EQ(core_.LastResult().end, JobEnd::kStopped);
  EXPECT_TRUE(std::filesystem::is_directory(Path("停下")));
  EXPECT_TRUE(std::filesystem::is_empty(Path("停下")));  // nothing half-saved
  slow.ReleaseAll();
  network_.CloseIdleConnections();
}

// "下载完成后打开保存路径": the album folder is opened once the window hears of the end, and the
// failures of the run are in its result for the status line's list.
TEST_F(DownloadButtonTest, TheEndOpensTheFolderAndKeepsTheFailures) {
  site_.Add("/f/01.html", "<title>失败</title><img src=\"ok.jpg\"><img src=\"gone.jpg\">", 200,
            "text/html; charset=utf-8");
  site_.Add("/f/02.html", "missing", 404, "text/html");
  site_.Add("/f/ok.jpg", kJpeg);
  site_.Add("/f/gone.jpg", "missing", 404, "text/html");
  core_.StartUp(places_, FromUtf8(site_.Url("/f/(*).html")));
  window_.SetText(ctl::kRangeFrom, u"1");
  window_.SetText(ctl::kRangeTo, u"2");
  window_.SetText(ctl::kWildcardWidth, u"2");
  core_.OnMenuCommand(menu::kOpenFolder);
  core_.StartOrStopRun();
  ASSERT_TRUE(WaitForJobEnd(1));
  const JobResult& result = core_.LastResult();
  EXPECT_EQ(window_.OpenedFolders(),
            (std::vector<std::u16string>{FromUtf8(Path("失败").string() + "/")}));
  ASSERT_EQ(result.FailedPages().size(), 1u);
  EXPECT_EQ(result.FailedPages()[0].address, FromUtf8(site_.Url("/f/02.html")));
  EXPECT_EQ(result.Count(PictureState::kFailed), 1u);
  EXPECT_EQ(result.pictures[1].address, FromUtf8(site_.Url("/f/gone.jpg")));
  EXPECT_EQ(result.pictures[1].reason, u"服务器返回 HTTP 404");
  EXPECT_NE(window_.GetText(ctl::kStatus).find(u"下载图片2张，失败1张，用时"),
            std::u16string::npos);
}

// A slow picture moves the progress bar before it ends: its bytes and its share of the picture
// (from the announced length); a failed picture gets a marked tile with its reason; a stop ends
// the run with its own text.
TEST_F(DownloadButtonTest, TheProgressMovesWithinASlowPictureAndAStopSaysSo) {
  const std::string big = kJpeg + std::string(200000, 'x');
  site_.Add("/s.html", "<title>慢</title><img src=\"/gone.jpg\"><img src=\"/slow.jpg\">", 200,
            "text/html; charset=utf-8");
  site_.Add("/gone.jpg", "missing", 404, "text/html");
  site_.AddStall("/slow.jpg", big);
  core_.StartUp(places_, FromUtf8(site_.Url("/s.html")));
  core_.StartOrStopRun();
  ASSERT_TRUE(site_.WaitForWaiting(1));
  // Half the slow picture has come: the bar stands between nothing and the end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  RunProgress seen;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<RunProgress> progress = window_.Progress();
    if (!progress.empty() && progress.back().ended == 1 && progress.back().bytes > 0) {
      seen = progress.back();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(seen.total, 2u);
  EXPECT_EQ(seen.failed, 1u);
  EXPECT_EQ(seen.bytes, big.size() / 2);
  EXPECT_GT(seen.Permille(), 500);
  EXPECT_LT(seen.Permille(), 1000);
  EXPECT_EQ(ProgressText(seen), u"1/2 张，" + ByteCountText(big.size() / 2) + u"，失败1张");
  ASSERT_EQ(window_.Pictures().size(), 1u);
  EXPECT_EQ(window_.Pictures()[0].state, PictureState::kFailed);
  EXPECT_EQ(window_.Pictures()[0].address, FromUtf8(site_.Url("/gone.jpg")));
  EXPECT_EQ(window_.Pictures()[0].reason, u"服务器返回 HTTP 404");

  core_.StartOrStopRun();  // stop
  ASSERT_TRUE(WaitForJobEnd(1));
  EXPECT_EQ(core_.LastResult().end, JobEnd::kStopped);
  EXPECT_NE(window_.GetText(ctl::kStatus).find(u":下载已终止，保存图片0张，失败1张，用时 "),
            std::u16string::npos)
      << ToUtf8(window_.GetText(ctl::kStatus));
  EXPECT_EQ(window_.Pictures().size(), 1u);  // the stopped picture has no tile
}

TEST(RunProgressText, CountsAndBytes) {
  EXPECT_EQ(ByteCountText(0), u"0 B");
  EXPECT_EQ(ByteCountText(1023), u"1023 B");
  EXPECT_EQ(ByteCountText(1024), u"1.0 KB");
  EXPECT_EQ(ByteCountText(1536), u"1.5 KB");
  EXPECT_EQ(ByteCountText(3565158), u"3.4 MB");
  EXPECT_EQ(ByteCountText(uint64_t{5} << 40), u"5.0 TB");
  EXPECT_EQ(ByteCountText(uint64_t{5} << 50), u"5120.0 TB");
  RunProgress progress;
  EXPECT_EQ(progress.Permille(), 0);  // no picture yet
  EXPECT_EQ(ProgressText(progress), u"0/0 张，0 B");
  progress.total = 200;
  progress.ended = 12;
  progress.partial = 0.5;
  EXPECT_EQ(progress.Permille(), 62);
  progress.ended = 200;
  progress.partial = 3;  // a late sample never takes the bar past its end
  EXPECT_EQ(progress.Permille(), 1000);
}

// A run a stop ends before its pictures says so; a run that ends by itself keeps its own text.
TEST(RunProgressText, StoppedEndText) {
  JobResult result;
  result.startTime = 1000;
  result.endTime = 1007;
  result.pictures.resize(3);
  result.pictures[0].state = PictureState::kSaved;
  result.pictures[1].state = PictureState::kFailed;
  const std::u16string text = StoppedEndText(result);
  EXPECT_EQ(text.substr(19), u":下载已终止，保存图片1张，失败1张，用时 7s");
  result.pictures[1].state = PictureState::kStopped;
  EXPECT_EQ(StoppedEndText(result).substr(19), u":下载已终止，保存图片1张，用时 7s");
}

// A run the job refuses at once says why in the program's own box and leaves the button alone.
TEST_F(DownloadButtonTest, ARefusedRunSaysWhyAndLeavesTheButton) {
  core_.StartUp(places_, u"http://127.0.0.1:1/(*).html");
  window_.SetText(ctl::kStart, u"");
  core_.StartOrStopRun();
  ASSERT_TRUE(WaitForJobEnd(1));
  EXPECT_EQ(window_.ShownLog(),
            (std::vector<MemoryWindow::Shown>{{MemoryWindow::Shown::Kind::kOwnBox,
                                               u"网址前面的关键字和网址后面的关键字都必须填写",
                                               {}}}));
  EXPECT_EQ(core_.LastResult().end, JobEnd::kError);
  EXPECT_EQ(window_.History(ctl::kDownloadButton),
            (std::vector<std::u16string>{u"终止下载", u"下载"}));
  window_.SetText(ctl::kSavePath, u" ");
  core_.StartOrStopRun();
  ASSERT_TRUE(WaitForJobEnd(2));
  EXPECT_EQ(window_.Messages().back(), kMsgNoSaveDir);
  EXPECT_EQ(window_.History(ctl::kDownloadButton).size(), 2u);  // the second never ran
}

// The daemon dialog's OK names a real aria2 daemon and its secret: the next run from the button
// hands its pictures to it, and with "交给 aria2 守护进程下载" turned off the one after downloads
// them here again.
TEST_F(DownloadButtonTest, DaemonsNamedInTheDialogTakeTheRunsUntilTheItemIsTurnedOff) {
  test::Aria2Process daemon(dir_.path() / "daemon", "window-secret");
  ASSERT_TRUE(daemon.Started()) << daemon.Error();
  site_.Add("/d/01.html", "<title>守护</title><img src=\"a.jpg\"><img src=\"b.jpg\">", 200,
            "text/html; charset=utf-8");
  site_.Add("/d/a.jpg", kJpeg + "a");
  site_.Add("/d/b.jpg", kJpeg + "b");
  core_.StartUp(places_, FromUtf8(site_.Url("/d/(*).html")));
  window_.SetText(ctl::kRangeFrom, u"1");
  window_.SetText(ctl::kRangeTo, u"1");
  window_.SetText(ctl::kWildcardWidth, u"2");
  EXPECT_FALSE(core_.MenuEnabled(menu::kRpcHandoff));
  DaemonSettingsInput input;
  input.daemons = FromUtf8(daemon.Url());
  input.newSecret = u"window-secret";
  ASSERT_EQ(core_.ApplyDaemonSettings(input), u"");
  EXPECT_TRUE(core_.MenuEnabled(menu::kRpcHandoff));
  EXPECT_EQ(core_.CheckMark(menu::kRpcHandoff), true);
  EXPECT_FALSE(core_.DaemonSettings().daemons.empty());
  struct stat info {};
  ASSERT_EQ(stat(Path("tarnwick.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  core_.StartOrStopRun();
  ASSERT_TRUE(WaitForJobEnd(1));
  const JobResult handed = core_.LastResult();
  ASSERT_EQ(handed.Count(PictureState::kSaved), 2u);
  for (const JobPicture& picture : handed.pictures) {
    EXPECT_EQ(ToUtf8(picture.daemon), daemon.Url());
  }
  EXPECT_EQ(ReadFileBytes(Path("守护") / "2.jpg"), kJpeg + "b");
  EXPECT_NE(window_.GetText(ctl::kStatus).find(u"下载图片2张，用时"), std::u16string::npos);

  core_.OnMenuCommand(menu::kRpcHandoff);
  EXPECT_EQ(core_.CheckMark(menu::kRpcHandoff), false);
  std::filesystem::remove_all(Path("守护"));
  core_.StartOrStopRun();
  ASSERT_TRUE(WaitForJobEnd(2));
  ASSERT_EQ(core_.LastResult().Count(PictureState::kSaved), 2u);
  for (const JobPicture& picture : core_.LastResult().pictures) {
    EXPECT_TRUE(picture.daemon.empty());
  }
  for (const std::u16string& text : window_.Messages()) {
    EXPECT_EQ(ToUtf8(text).find("window-secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarnwick
