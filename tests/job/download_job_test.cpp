/*
 * Runs whole picture jobs against a PictureSite test server and checks what they leave behind: the
 * JobResult, the texts and news given to the observer, the requests the site saw and the files on
 * disk. The fixture prepares a three-page request that saves into a temporary folder. A test then
 * adds the site's answers, adjusts the request and calls RunJob on its own thread, or goes through
 * JobLauncher when it has to stop the run from outside. The site's request log and the fixture's
 * observer keep growing during a test, so a test that runs several jobs looks at the last status
 * line or at what came after a count taken earlier.
 */
#include "job/run_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "download/download_job.h"
#include "download/download_manager.h"
#include "job/job_launcher.h"
#include "job/page_loop.h"
#include "job/picture_list.h"
#include "net/network.h"
#include "store/picture_archive.h"
#include "tests/job/recording_observer.h"
#include "tests/support/encoding.h"
#include "tests/support/gzip.h"
#include "tests/support/picture_site.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::PictureSite;
using test::ReadFileBytes;
using test::RecordingObserver;
using test::StopOnStatus;
using test::TempDir;

// Only the leading bytes look like a picture; the rest is plain text. Tests append a character, as
// in kJpeg + "1", so that each file has its own content and a mixed-up name or order shows when
// the bytes are compared.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg data";
// Served under a .jpg address to give the format fix something to correct: with OPT_FIX_FORMAT the
// file ends as 4.png, without it the same bytes stay in 4.jpg.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png data";

// The title of the gallery's first page, and so the name of the album folder. Page 03 has another
// title, which must not change the folder.
const std::u16string kAlbum = u"旅行相册";

// Holds one job request with everything it points to. Each test gets a fresh fixture, so folders,
// the request log and the status history start empty, but they carry over between several runs
// inside one test.
class EngineJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request_.network = &network_;
    request_.startFolder = FromUtf8(dir_.Slashed());
    // The (*) is replaced by the page number padded to wildcardWidth digits: 1 to 3 with width 2
    // gives /gal/01.html, /gal/02.html and /gal/03.html.
    request_.rules.range.pageUrl = FromUtf8(site_.Url("/gal/(*).html"));
    request_.rules.range.rangeFrom = 1;
    request_.rules.range.rangeTo = 3;
    request_.rules.range.wildcardWidth = 2;
    // The spaces around the path are deliberate: the job has to trim them, and the whole-run test
    // expects result.saveFolder to be the bare path with a closing slash.
    request_.saveFolder = FromUtf8("  " + dir_.Slashed() + "save  ");
    // A picture address is the text between kstart and kend, so src="img/a1.jpg" yields
    // img/a1.jpg, which is then resolved against its page.
    request_.rules.kstart = u"src=\"";
    request_.rules.kend = u"\"";
  }
  void TearDown() override {
    network_.CloseIdleConnections();  // the site then stops at once
  }

  // Runs the job of request_ on this thread.
  JobResult Run() { return RunJob(request_, observer_); }

  // Page 01: gzip-compressed GBK with a Chinese title; page 02: an error page; page 03: UTF-8
  // with a PNG picture under a .jpg address.
  void ServeGallery() {
    site_.Add("/gal/01.html",
              test::GzipBytes(
                  test::Encoded("GBK",
                                "<html><head><title>旅行相册</title></head><body>"
                                "<img src=\"img/a1.jpg\"><img src=\"pics/a2.jpg\"></body></html>")),
              200, "text/html; charset=GBK", {{"Content-Encoding", "gzip"}});
    site_.Add("/gal/02.html", "<html>server error</html>", 500, "text/html");
    // This page covers two more address forms: a full URL and one that starts at the site's root.
    // Page 01 has addresses relative to the page, so img/a1.jpg there means /gal/img/a1.jpg. No
    // charset is given in this header.
    site_.Add("/gal/03.html",
              "<html><title>别的</title><p>第三页</p><img src=\"" + site_.Url("/img/c1.jpg") +
                  "\"><img src=\"/img/c2.jpg\"></html>",
              200, "text/html");
    site_.Add("/gal/img/a1.jpg", kJpeg + "1");
    site_.Add("/gal/pics/a2.jpg", kJpeg + "2");
    site_.Add("/img/c1.jpg", kJpeg + "3");
    site_.Add("/img/c2.jpg", kPng);
  }

  // Replaces the whole option set instead of adding to it, so a later call drops the options of an
  // earlier one.
  void SetOptions(uint16_t options) { request_.settings.options = options; }

  // Valid for runs of ServeGallery in the default album mode; tests that serve pages with another
  // title build their own path.
  std::filesystem::path Album() const { return dir_.path() / "save" / ToUtf8(kAlbum); }

  // Lists the .jpg requests since the fixture was made, in the order the site logged them and with
  // repeats kept. After several runs it holds the requests of all of them, so compare against an
  // earlier size.
  std::vector<std::string> PicturePaths() const {
    std::vector<std::string> paths;
    for (const PictureSite::Seen& seen : site_.Requests()) {
      if (seen.path.find(".jpg") != std::string::npos) {
        paths.push_back(seen.path);
      }
    }
    return paths;
  }

  // Members are destroyed in reverse order. request_ points to network_, so network_ is declared
  // first and outlives it; the site also goes before the session does.
  NetworkSession network_;
  TempDir dir_;
  PictureSite site_;
  JobRequest request_;
  RecordingObserver observer_;
};

// Follows one complete run from the first page request to the end text. The error on page 02 must
// cost only that page: its neighbours still give two pictures each, numbered 1 to 4 without a gap.
TEST_F(EngineJobTest, WholeRunFetchesNamesFixesAndReports) {
  ServeGallery();
  SetOptions(OPT_FIX_FORMAT | OPT_FIX_ORDER | OPT_OPEN_FOLDER);
  const JobResult result = Run();

  EXPECT_EQ(observer_.State(), RunState::kIdle);
  EXPECT_EQ(result.albumName, kAlbum);
  EXPECT_EQ(ToUtf8(result.albumFolder), Album().string() + "/");
  // Numbers follow the list order over all pages. The fourth picture has a .jpg address but PNG
  // bytes, so OPT_FIX_FORMAT gives it the .png ending.
  EXPECT_EQ(result.FileNames(),
            (std::vector<std::u16string>{u"1.jpg", u"2.jpg", u"3.jpg", u"4.png"}));
  EXPECT_EQ(ReadFileBytes(Album() / "1.jpg"), kJpeg + "1");
  EXPECT_EQ(ReadFileBytes(Album() / "2.jpg"), kJpeg + "2");
  EXPECT_EQ(ReadFileBytes(Album() / "3.jpg"), kJpeg + "3");
  EXPECT_EQ(ReadFileBytes(Album() / "4.png"), kPng);
  EXPECT_FALSE(std::filesystem::exists(Album() / "4.jpg"));

  // The first page alone, then the others (fetched side by side, while the first page's
  // pictures download), each once.
  const std::vector<std::string> paths = site_.Paths();
  // Stops the test before paths[0] is read if the run asked for too little.
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(paths[0], "/gal/01.html");
  for (const char* page : {"/gal/01.html", "/gal/02.html", "/gal/03.html"}) {
    EXPECT_EQ(std::count(paths.begin(), paths.end(), page), 1) << page;
  }
  // Page 01 is served gzip-compressed, so the request has to offer gzip, and the body must be
  // unpacked before its GBK text is decoded.
  EXPECT_EQ(site_.Requests()[0].headers.at("Accept-Encoding"), "gzip, deflate");

  // Newest first is list order: picture i is stamped i minutes before picture 0.
  struct stat first {};
  ASSERT_EQ(stat((Album() / "1.jpg").c_str(), &first), 0);
  const char* names[] = {"1.jpg", "2.jpg", "3.jpg", "4.png"};
  for (int i = 0; i < 4; ++i) {
    struct stat st {};
    ASSERT_EQ(stat((Album() / names[i]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, first.st_mtime - 60 * i) << names[i];
  }

  // The error page is named on the status line with its reason, and kept for the window.
  const std::u16string pageFailure =
      u"无法读取网页：" + FromUtf8(site_.Url("/gal/02.html")) + u"（服务器返回 HTTP 500）";
  const std::vector<std::u16string> status = observer_.StatusHistory();
  // Seven opening lines are compared below, and the last two are checked on their own, which makes
  // nine the least that keeps those checks apart. Progress lines in between are left open.
  ASSERT_GE(status.size(), 9u);
  // Pages are fetched side by side but handled in range order, so these lines come in a fixed
  // order: the failure of page 02 stands between the second picture of page 01 and the first of
  // page 03.
  EXPECT_EQ(std::vector<std::u16string>(status.begin(), status.begin() + 7),
            (std::vector<std::u16string>{
                u"正在获取网页信息....", u"已获取到1张图片信息", u"已获取到2张图片信息",
                pageFailure, u"已获取到3张图片信息", u"已获取到4张图片信息", u"已开始下载图片"}));
  ASSERT_EQ(result.FailedPages().size(), 1u);
  EXPECT_EQ(result.FailedPages()[0].address, FromUtf8(site_.Url("/gal/02.html")));
  EXPECT_EQ(result.FailedPages()[0].outcome.httpStatus, 500);
  EXPECT_EQ(result.PagesRead(), 2u);
  ASSERT_EQ(result.pictures.size(), 4u);
  EXPECT_EQ(result.Count(PictureState::kSaved), 4u);
  EXPECT_EQ(status[status.size() - 2], u"已下载4/4......");
  EXPECT_TRUE(std::regex_match(ToUtf8(status.back()),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:下载结束，)"
                                          R"(下载图片4张，用时 \d+s)")))
      << ToUtf8(status.back());
  EXPECT_EQ(observer_.RunStates(), (std::vector<RunState>{RunState::kRunning, RunState::kIdle}));
  // Filled because OPT_OPEN_FOLDER is set; the run hands the folder to its caller in the result.
  EXPECT_EQ(result.folderToOpen, result.albumFolder);
  EXPECT_TRUE(observer_.Messages().empty());

  // The result holds the whole run: every page with its pictures, every picture with its final
  // file and size, and the end text.
  EXPECT_EQ(result.end, JobEnd::kFinished);
  EXPECT_EQ(result.endText, status.back());
  EXPECT_EQ(result.saveFolder, FromUtf8(dir_.Slashed() + "save/"));
  EXPECT_LE(result.startTime, result.endTime);
  ASSERT_EQ(result.pages.size(), 3u);
  // pages has an entry for every page of the range, read or not, so index 1 is the failed page 02
  // while PagesRead() counts two.
  EXPECT_EQ(result.pages[0].pictures, 2u);
  EXPECT_FALSE(result.pages[1].read);
  // The page entry holds the bare reason; the status line wraps the same words in brackets after
  // the page's address.
  EXPECT_EQ(result.pages[1].reason, u"服务器返回 HTTP 500");
  EXPECT_EQ(result.pages[2].pictures, 2u);
  EXPECT_EQ(result.pictures[0].address, FromUtf8(site_.Url("/gal/img/a1.jpg")));
  EXPECT_EQ(ToUtf8(result.PathOf(result.pictures[3])), (Album() / "4.png").string());
  // The size is that of the bytes on disk, and renaming 4.jpg to 4.png does not alter it.
  EXPECT_EQ(result.pictures[3].bytes, kPng.size());
  // Each picture was told to the observer as it started and as it ended, with its file then.
  std::vector<size_t> started;
  std::vector<size_t> ended;
  for (const RecordingObserver::PictureNews& news : observer_.Pictures()) {
    if (news.kind == RecordingObserver::PictureNews::Kind::kStarted) {
      started.push_back(news.index);
      // For a start the news text is the picture's address; an end carries the state and size
      // instead, checked in the other branch.
      EXPECT_EQ(news.text, result.pictures[news.index].address);
    } else if (news.kind == RecordingObserver::PictureNews::Kind::kEnded) {
      ended.push_back(news.index);
      EXPECT_EQ(news.state, PictureState::kSaved);
      EXPECT_EQ(news.bytes, result.pictures[news.index].bytes);
    }
  }
  // Downloads overlap, so the order of the news is not fixed. Sorting removes the order but keeps
  // repeats: a picture told twice would give 0, 0, 1, 2, 3 and fail.
  std::sort(started.begin(), started.end());
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(started, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(ended, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(observer_.DownloadFolders(), (std::vector<std::u16string>{result.albumFolder}));
}

// A run that was killed left its temporary files in the folder the pictures go to (the album
// folder, or the save folder itself); the next run into it leaves only its pictures there, and
// the user's own files, however like a temporary file their names look.
TEST_F(EngineJobTest, RunRemovesTheTemporaryFilesAKilledRunLeftBehind) {
  // Names as a run forms them: a dot, the final file name, then the program's own temporary
  // marker. The first belongs to a picture, the second to a link list.
  const std::vector<std::string> leftBehind{".1.jpg.tarnwick-part-q7Wk2z",
                                            "." + ToUtf8(kAlbum) + ".lst.tarnwick-tmp-4242-0"};
  const std::vector<std::string> users{".mydiary.part-abc123", ".notes.txt.tmp-12-3"};
  // Mode 0 puts the pictures in an album folder, mode 1 straight into the save folder. The
  // cleaning must happen in whichever of the two the run writes to.
  for (const uint8_t albumMode : {0, 1}) {
    ServeGallery();
    request_.settings.albumMode = albumMode;
    const std::filesystem::path folder = albumMode == 0 ? Album() : dir_.path() / "save";
    std::filesystem::create_directories(folder);
    for (const std::vector<std::string>& names : {leftBehind, users}) {
      for (const std::string& name : names) {
        test::WriteFileBytes(folder / name, "partial");
        // Both groups get the same time far in the past, so age cannot tell them apart: only the
        // name decides that the first group goes and the second stays.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder / name).c_str(), old, 0), 0) << name;
      }
    }
    Run();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The dot names sort before the digits. The last picture remains 4.jpg because this test does
    // not ask for the format fix.
    EXPECT_EQ(names, (std::vector<std::string>{".mydiary.part-abc123", ".notes.txt.tmp-12-3",
                                               "1.jpg", "2.jpg", "3.jpg", "4.jpg"}))
        << int{albumMode};
    // Clears the folder between the modes. Otherwise the album folder of mode 0 would turn up in
    // the listing of the save folder in mode 1.
    std::filesystem::remove_all(dir_.path() / "save");
  }
}

// With either list option the pages are read as usual, but the picture addresses go into a file
// and no picture is requested. The two options are independent, and with both set both files are
// written.
TEST_F(EngineJobTest, ListOptionsWriteListsAndDownloadNothing) {
  struct Case {
    bool thunder;
    bool aria2;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    ServeGallery();
    // The site's log is shared by all three cases, so the check is that it gained no picture
    // request, not that it is empty.
    const size_t before = PicturePaths().size();
    SetOptions(c.thunder ? OPT_THUNDER_ONLY : 0);
    AppConfig config;
    config.aria2Only = c.aria2;
    request_.config = config;
    Run();
    const std::string label = std::to_string(c.thunder) + std::to_string(c.aria2);
    EXPECT_EQ(PicturePaths().size(), before) << label;
    EXPECT_FALSE(std::filesystem::exists(Album() / "1.jpg")) << label;
    const std::filesystem::path lst = Album() / (ToUtf8(kAlbum) + ".lst");
    const std::filesystem::path aria2 = Album() / (ToUtf8(kAlbum) + ".aria2.txt");
    EXPECT_EQ(std::filesystem::exists(lst), c.thunder) << label;
    EXPECT_EQ(std::filesystem::exists(aria2), c.aria2) << label;
    if (c.thunder) {
      // One full address per line in list order, each closed by CR LF, the last one too.
      EXPECT_EQ(ReadFileBytes(lst),
                site_.Url("/gal/img/a1.jpg") + "\r\n" + site_.Url("/gal/pics/a2.jpg") + "\r\n" +
                    site_.Url("/img/c1.jpg") + "\r\n" + site_.Url("/img/c2.jpg") + "\r\n");
    }
    if (c.aria2) {
      EXPECT_NE(ReadFileBytes(aria2).find(site_.Url("/img/c2.jpg")), std::string::npos);
    }
    // The end text counts the pictures found, so it says 4 although none was downloaded.
    EXPECT_NE(observer_.StatusHistory().back().find(u"下载图片4张"), std::u16string::npos);
    std::filesystem::remove_all(dir_.path() / "save");
  }
}

// A list that cannot be written makes the run end with the failure said; the other list is
// written all the same.
TEST_F(EngineJobTest, ListThatCannotBeWrittenIsReportedAsAFailureOfTheRun) {
  ServeGallery();
  SetOptions(OPT_THUNDER_ONLY);
  AppConfig config;
  config.aria2Only = true;
  request_.config = config;
  const std::filesystem::path lst = Album() / (ToUtf8(kAlbum) + ".lst");
  // Opening a folder for writing fails with "Is a directory" whatever the user's permissions are,
  // so the failure is the same even when the tests run as root.
  std::filesystem::create_directories(lst);  // a folder in the list's place
  const JobResult result = Run();
  ASSERT_EQ(result.failedFiles.size(), 1u);
  EXPECT_EQ(result.failedFiles[0].path, FromUtf8(lst.string()));
  EXPECT_EQ(result.failedFiles[0].reason, u"无法写入文件：Is a directory");
  // Nothing may be left inside the folder either. The remove() further down relies on this, as it
  // does not delete a folder that has content.
  EXPECT_TRUE(std::filesystem::is_empty(lst));
  EXPECT_TRUE(std::filesystem::exists(Album() / (ToUtf8(kAlbum) + ".aria2.txt")));
  const std::vector<std::u16string> status = observer_.StatusHistory();
  EXPECT_TRUE(status.back().ends_with(kEndFileNotWritten)) << ToUtf8(status.back());
  // The failure appears twice: in full among the status lines, with path and reason, and as a
  // short ending on the last line.
  EXPECT_NE(std::find(status.begin(), status.end(),
                      FileFailureText(FromUtf8(lst.string()), u"无法写入文件：Is a directory")),
            status.end());
  // The next run starts with no failure.
  std::filesystem::remove(lst);
  const JobResult next = Run();
  EXPECT_TRUE(next.failedFiles.empty());
  EXPECT_FALSE(observer_.StatusHistory().back().ends_with(kEndFileNotWritten));
}

// Three pages of three pictures each under small caps: a page past its cap adds its first
// pictures and the run goes on; a full list ends the page loop, and the pictures are kept.
TEST_F(EngineJobTest, PictureCapsLimitEachPageAndTheJob) {
  for (int page = 1; page <= 3; ++page) {
    std::string body = "<title>Caps</title>";
    for (int i = 1; i <= 3; ++i) {
      body += "<img src=\"/p/" + std::to_string(page) + "-" + std::to_string(i) + ".jpg\">";
    }
    site_.Add("/gal/0" + std::to_string(page) + ".html", body, 200, "text/html");
  }
  const auto pageUrl = [this](int page) {
    return FromUtf8(site_.Url("/gal/0" + std::to_string(page) + ".html"));
  };
  struct Case {
    uint32_t perJob;
    std::vector<std::string> pictures;
    std::vector<std::u16string> capTexts;
    size_t pagesRead;
  };
  // With a page cap of 2 and a job cap of 5, pages 1 and 2 give two pictures each and page 3 gives
  // the fifth, which fills the list: page 3 is then reported by the job cap alone. With a job cap
  // of 4, page 2 fills the list in the same way, and page 3 does not count as read.
  const Case cases[] = {
      {5,
       {"1-1", "1-2", "2-1", "2-2", "3-1"},
       {PageCapText(2, pageUrl(1)), PageCapText(2, pageUrl(2)), JobCapText(5)},
       3},
      {4, {"1-1", "1-2", "2-1", "2-2"}, {PageCapText(2, pageUrl(1)), JobCapText(4)}, 2},
  };
  // Only the collected addresses matter here, so nothing is downloaded and the site needs no
  // answers for the /p/ pictures.
  request_.listOnly = true;
  for (const Case& c : cases) {
    AppConfig config;
    config.maxPicturesPerPage = 2;
    config.maxPicturesPerJob = c.perJob;
    request_.config = config;
    // Remembers where this run's lines begin, as the observer still holds those of the case
    // before.
    const size_t shown = observer_.StatusHistory().size();
    const JobResult result = Run();
    std::vector<std::u16string> expected;
    for (const std::string& picture : c.pictures) {
      expected.push_back(FromUtf8(site_.Url("/p/" + picture + ".jpg")));
    }
    EXPECT_EQ(result.Addresses(), expected) << c.perJob;
    EXPECT_EQ(result.PagesRead(), c.pagesRead) << c.perJob;
    std::vector<std::u16string> capTexts;
    const std::vector<std::u16string> status = observer_.StatusHistory();
    for (const std::u16string& text : std::vector<std::u16string>(
             status.begin() + static_cast<ptrdiff_t>(shown), status.end())) {
      // Picks the cap messages by a phrase found in them, leaving out the page and picture counts
      // around them.
      if (text.find(u"图片超过") != std::u16string::npos ||
          text.find(u"已达上限") != std::u16string::npos) {
        capTexts.push_back(text);
      }
    }
    EXPECT_EQ(capTexts, c.capTexts) << c.perJob;
  }
}

// The referer has to be the page on which the picture was found, not the first page of the range,
// so one picture from page 01 and one from page 03 are checked.
TEST_F(EngineJobTest, RefererOptionSendsThePageAddressWithEachPicture) {
  ServeGallery();
  AppConfig config;
  config.sendReferer = true;
  request_.config = config;
  const JobResult result = Run();
  std::map<std::string, std::string> referers;
  for (const PictureSite::Seen& seen : site_.Requests()) {
    if (seen.path.find(".jpg") != std::string::npos) {
      // A request without the header is kept as an empty string, so a missing referer fails the
      // comparison instead of throwing from at().
      referers[seen.path] = seen.headers.count("Referer") ? seen.headers.at("Referer") : "";
    }
  }
  EXPECT_EQ(referers["/gal/img/a1.jpg"], site_.Url("/gal/01.html"));
  EXPECT_EQ(referers["/img/c2.jpg"], site_.Url("/gal/03.html"));
  EXPECT_EQ(ReadFileBytes(Album() / "4.jpg"), kPng);
}

// Puts one success beside two kinds of failure: an HTTP error answer, which keeps its status, and
// a connection that gives no answer at all, which counts as a transfer failure.
TEST_F(EngineJobTest, FailedPicturesAreCountedAndEachKeepsItsReason) {
  request_.rules.range.rangeTo = 1;
  site_.Add("/gal/01.html",
            "<title>Mixed</title><img src=\"" + site_.Url("/p/ok.jpg") + "\"><img src=\"" +
                site_.Url("/p/gone.jpg") + "\"><img src=\"http://127.0.0.1:1/x.jpg\">",
            200, "text/html");
  site_.Add("/p/ok.jpg", kJpeg);
  site_.Add("/p/gone.jpg", "<html>gone</html>", 404, "text/html");
  const JobResult result = Run();
  ASSERT_EQ(result.pictures.size(), 3u);
  EXPECT_EQ(result.pictures[0].state, PictureState::kSaved);
  EXPECT_EQ(result.pictures[0].reason, u"");
  EXPECT_EQ(result.pictures[1].state, PictureState::kFailed);
  EXPECT_EQ(result.pictures[1].outcome.httpStatus, 404);
  EXPECT_EQ(result.pictures[1].reason, u"服务器返回 HTTP 404");
  EXPECT_EQ(result.pictures[2].state, PictureState::kFailed);
  EXPECT_EQ(result.pictures[2].outcome.failure, FetchFailure::kTransfer);
  EXPECT_TRUE(result.pictures[2].reason.starts_with(u"传输失败："))
      << ToUtf8(result.pictures[2].reason);
  const std::string end = ToUtf8(observer_.StatusHistory().back());
  // The first number is the size of the list, failures included: three pictures, two of them
  // failed, one saved.
  EXPECT_TRUE(std::regex_match(end, std::regex(R"(.*:下载结束，下载图片3张，失败2张，用时 \d+s)")))
      << end;
}

// With the archive on, a second run reports every picture skipped and asks for none; the same
// picture twice in one album is saved once, the second reported as the same as the first.
TEST_F(EngineJobTest, ArchiveSkipsEveryDonePictureAndSamePicturesAreSavedOnce) {
  request_.rules.range.rangeTo = 1;
  site_.Add(
      "/gal/01.html",
      "<title>Twice</title><img src=\"/p/a.jpg\"><img src=\"/p/b.jpg\"><img src=\"/p/c.jpg\">", 200,
      "text/html");
  site_.Add("/p/a.jpg", kJpeg + "a");
  site_.Add("/p/b.jpg", kJpeg + "b");
  // The same bytes as a.jpg under another address, so the match can only be found by content,
  // after the download.
  site_.Add("/p/c.jpg", kJpeg + "a");
  request_.config.archive = true;
  request_.archiveFile = FromUtf8((dir_.path() / "downloaded.sqlite").string());
  const JobResult first = Run();
  ASSERT_EQ(first.pictures.size(), 3u);
  EXPECT_EQ(first.pictures[0].state, PictureState::kSaved);
  EXPECT_EQ(first.pictures[1].state, PictureState::kSaved);
  EXPECT_EQ(first.pictures[2].state, PictureState::kSkipped);
  EXPECT_EQ(first.pictures[2].reason, u"与 1.jpg 相同");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "save" / "Twice" / "3.jpg"));
  // All three were requested, c.jpg too, because it had to be fetched before it could be
  // recognised as a repeat.
  EXPECT_EQ(PicturePaths().size(), 3u);

  const JobResult second = Run();
  ASSERT_EQ(second.pictures.size(), 3u);
  EXPECT_EQ(second.pictures[0].state, PictureState::kSkipped);
  EXPECT_EQ(second.pictures[0].reason, kReasonArchived);
  EXPECT_EQ(second.pictures[1].reason, kReasonArchived);
  // Not saved anywhere, so not done: fetched again, and again the same as 1.jpg.
  EXPECT_EQ(second.pictures[2].reason, u"与 1.jpg 相同");
  // Three requests from the first run plus one for c.jpg; a.jpg and b.jpg are skipped before the
  // site is asked.
  EXPECT_EQ(PicturePaths().size(), 4u);
  EXPECT_EQ(second.end, JobEnd::kFinished);
  PictureArchive archive;
  ASSERT_TRUE(archive.Open(request_.archiveFile));
  const auto rows = archive.Find(FromUtf8(site_.Url("/p/b.jpg")));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].page, FromUtf8(site_.Url("/gal/01.html")));
  EXPECT_EQ(rows[0].path, FromUtf8((dir_.path() / "save" / "Twice" / "2.jpg").string()));
  // The JPEG text plus the one letter that was appended.
  EXPECT_EQ(rows[0].size, kJpeg.size() + 1);
  // SHA-256 gives 32 bytes, written as 64 hex digits.
  EXPECT_EQ(rows[0].sha256.size(), 64u);

  // An archive that cannot be opened is named, and the run goes on without it.
  request_.archiveFile = FromUtf8((dir_.path() / "missing" / "x.sqlite").string());
  // Without its archive the run no longer knows a.jpg, so it downloads it again. The file 1.jpg is
  // still there and is not overwritten: the new one gets a free name.
  const JobResult third = Run();
  EXPECT_EQ(third.pictures[0].state, PictureState::kSaved);  // as "1 (1).jpg"
  ASSERT_FALSE(observer_.Messages().empty());
  EXPECT_TRUE(ToUtf8(observer_.Messages().back()).starts_with("无法使用下载记录 "));
}

// Both cases end with zero pictures, but the end text has to tell them apart: no page could be
// read, or pages were read and held no matching address.
TEST_F(EngineJobTest, RunThatFindsNothingSaysWhy) {
  struct Case {
    const char* label;
    int status;  // of both pages
    std::string page;
    std::u16string suffix;
  };
  for (const Case& c :
       {Case{"unreadable", 404, "gone", kEndNoPageRead},
        Case{"no match", 200, "<title>t</title><p>no pictures</p>", kEndNoAddressMatched}}) {
    // Adding a path again replaces its answer, which lets the second case reuse the same two
    // addresses.
    site_.Add("/gal/01.html", c.page, c.status, "text/html");
    site_.Add("/gal/02.html", c.page, c.status, "text/html");
    request_.rules.range.rangeTo = 2;
    const JobResult result = Run();
    const std::u16string end = observer_.StatusHistory().back();
    // The reason follows directly on the seconds, so the line ends in "s" and then the suffix.
    EXPECT_TRUE(end.ends_with(u"s" + c.suffix)) << c.label << ": " << ToUtf8(end);
    EXPECT_NE(end.find(u"下载图片0张，用时 "), std::u16string::npos) << c.label;
    EXPECT_EQ(result.FailedPages().size(), c.status == 404 ? 2u : 0u) << c.label;
  }
}

// Requests that cannot run. A bad save folder ends the job before it is ever shown as running; a
// bad rule is found after that point, so the job still passes through the running state and gives
// an end text. The endText flag of a case marks this difference.
TEST_F(EngineJobTest, RuleAndSaveFolderErrorsEndTheJob) {
  enum class Field : uint8_t { kSaveFolder, kStart, kRangeFrom };
  struct Case {
    Field field;
    std::string value;
    std::vector<std::u16string> messages;
    bool endText;
  };
  const std::string blocked = dir_.Slashed() + "file";
  // A plain file where a folder is needed: no folder can be made beneath it, which gives "Not a
  // directory" for any user.
  test::WriteFileBytes(blocked, "x");
  for (const Case& c :
       {Case{Field::kSaveFolder, "   ", {kMsgNoSaveDir}, false},
        Case{Field::kSaveFolder,
             blocked + "/sub",
             {FromUtf8(blocked + "/sub"), kMsgCannotMakeSaveDir},
             false},
        Case{Field::kStart, "", {u"网址前面的关键字和网址后面的关键字都必须填写"}, true},
        Case{Field::kRangeFrom, "5", {u"起始页码不能大于结束页码"}, true}}) {
    // A new observer and a copy of the request for each case, so that exactly one field is wrong
    // and an empty RunStates() speaks for this run alone.
    RecordingObserver observer;
    JobRequest request = request_;
    switch (c.field) {
      case Field::kSaveFolder:
        request.saveFolder = FromUtf8(c.value);
        break;
      case Field::kStart:
        request.rules.kstart = FromUtf8(c.value);
        break;
      case Field::kRangeFrom:
        request.rules.range.rangeFrom = static_cast<uint32_t>(std::stoul(c.value));
        break;
    }
    const JobResult result = RunJob(request, observer);
    EXPECT_EQ(observer.State(), RunState::kIdle) << c.value;
    std::vector<std::u16string> messages = observer.Messages();
    ASSERT_GE(messages.size(), c.messages.size()) << c.value;
    EXPECT_EQ(messages.back(), c.messages.back()) << c.value;
    EXPECT_EQ(observer.RunStates().empty(), !c.endText) << c.value;
    if (c.endText) {
      EXPECT_NE(observer.StatusHistory().back().find(u"下载图片0张"), std::u16string::npos);
    }
    EXPECT_EQ(result.end, JobEnd::kError) << c.value;
    EXPECT_EQ(result.message, c.messages.back()) << c.value;
    // A save folder that cannot be made is a failed file of the job's, with the system's reason.
    if (c.messages.back() == kMsgCannotMakeSaveDir) {
      ASSERT_EQ(result.failedFiles.size(), 1u);
      // The path named is the part that is in the way, the plain file, and not the folder below it
      // that was asked for.
      EXPECT_EQ(result.failedFiles[0].path, FromUtf8(blocked));
      EXPECT_EQ(result.failedFiles[0].reason, u"无法创建文件夹：Not a directory");
    } else {
      EXPECT_TRUE(result.failedFiles.empty()) << c.value;
    }
  }
  // All four errors are found before any page is requested.
  EXPECT_TRUE(site_.Requests().empty());
}

// A list only makes nothing: no save folder, no album folder, no source-name file; each page
// taken is reported with its number of the range's.
TEST_F(EngineJobTest, ListOnlyMakesNoFolderAndReportsEachPage) {
  ServeGallery();
  struct PageRecorder : RecordingObserver {
    // number counts from 1 and total is the whole range, so page 02 is reported as 2/3 although
    // its answer is an error.
    void OnPageTaken(size_t number, size_t total, std::u16string_view address) override {
      taken.push_back(std::to_string(number) + "/" + std::to_string(total) + " " + ToUtf8(address));
    }
    std::vector<std::string> taken;
  } observer;
  request_.listOnly = true;
  // Two missing levels, so a run that made even the outer one would be caught below.
  request_.saveFolder = FromUtf8(dir_.Slashed() + "new/sub");
  // Asks for a file that a normal run writes, to show that listOnly wins over the option.
  request_.settings.options = OPT_SOURCE_NAME_FILE;
  const JobResult result = RunJob(request_, observer);
  EXPECT_EQ(result.pictures.size(), 4u);
  // The album path is still worked out and reported, though the folder is not made.
  EXPECT_EQ(result.albumFolder, FromUtf8(dir_.Slashed() + "new/sub/旅行相册/"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "new"));
  EXPECT_TRUE(result.failedFiles.empty());
  EXPECT_EQ(observer.taken, (std::vector<std::string>{"1/3 " + site_.Url("/gal/01.html"),
                                                      "2/3 " + site_.Url("/gal/02.html"),
                                                      "3/3 " + site_.Url("/gal/03.html")}));
}

// A stop while a page is still being fetched ends the fetch and the run at once; it does not wait
// for the page, the pause after it or the pages after it.
TEST_F(EngineJobTest, StopWhileAPageIsFetchedEndsTheRunAtOnce) {
  site_.AddGated("/gal/01.html", "<title>Stop</title><img src=\"/img/s0.jpg\">");
  SetOptions(OPT_OPEN_FOLDER);
  JobLauncher launcher;
  ASSERT_TRUE(launcher.Start(request_, observer_));
  // Stop only once the request for the page has arrived at the site; an earlier stop could end the
  // run before the fetch began and test nothing.
  ASSERT_TRUE(site_.WaitForWaiting(1));
  EXPECT_EQ(observer_.State(), RunState::kRunning);
  launcher.Stop();  // the button pressed again
  launcher.Join();  // while the page still waits at its gate
  const JobResult& result = launcher.Result();
  EXPECT_EQ(observer_.State(), RunState::kIdle);
  EXPECT_EQ(result.end, JobEnd::kStopped);
  EXPECT_TRUE(result.Addresses().empty());
  EXPECT_TRUE(result.FailedPages().empty());  // a stopped page is no failure
  // Pages 02 and 03 were not asked for.
  EXPECT_EQ(site_.Paths(), std::vector<std::string>{"/gal/01.html"});
  const std::u16string end = observer_.StatusHistory().back();
  EXPECT_NE(end.find(u"下载图片0张，用时 "), std::u16string::npos) << ToUtf8(end);
  EXPECT_EQ(end.find(u"，没有"), std::u16string::npos) << ToUtf8(end);  // no "nothing found"
  // Empty despite OPT_OPEN_FOLDER, as a run stopped before its first page has no album to show.
  EXPECT_TRUE(result.folderToOpen.empty());
  // Comes after Join(): released earlier, the page could finish by itself and hide a run that had
  // waited for it.
  site_.ReleaseAll();
}

// A stop right after a picture was added ends the page loop with that picture.
TEST_F(EngineJobTest, StopAfterThePageLoopsFirstPictureKeepsItAndDownloadsNothing) {
  std::string page = "<title>Stop</title>";
  for (int i = 0; i < 5; ++i) {
    page += "<img src=\"/img/s" + std::to_string(i) + ".jpg\">";
  }
  site_.Add("/gal/01.html", page, 200, "text/html");
  request_.rules.range.rangeTo = 1;
  // This text is shown when the first of the five pictures is added, so the stop falls in the
  // middle of a page already fetched.
  StopOnStatus observer(u"已获取到1张图片信息");
  std::stop_source stop;
  observer.stop = &stop;
  JobRequest request = request_;
  // The token belongs to the source the observer holds, so the stop asked for on that status line
  // reaches this very run.
  request.stop = stop.get_token();
  const JobResult result = RunJob(request, observer);
  EXPECT_EQ(result.Addresses().size(), 1u);
  EXPECT_TRUE(PicturePaths().empty());
  EXPECT_NE(observer.StatusHistory().back().find(u"下载图片1张"), std::u16string::npos);
  EXPECT_EQ(result.end, JobEnd::kStopped);
}

// Stops with one picture saved, one stalled and one held at its gate. The saved one still gets its
// format fix, and the two others must leave no file, not even a partial one.
TEST_F(EngineJobTest, StopDuringTheDownloadCancelsAndStillPostProcesses) {
  site_.Add("/gal/01.html",
            "<title>Halt</title><img src=\"/img/h0.jpg\"><img src=\"/img/h1.jpg\">"
            "<img src=\"/img/h2.jpg\">");
  site_.Add("/img/h0.jpg", kPng);
  request_.rules.range.rangeTo = 1;
  site_.AddStall("/img/h1.jpg", kJpeg + std::string(300000, 'x'));
  site_.AddGated("/img/h2.jpg", kJpeg);
  SetOptions(OPT_FIX_FORMAT | OPT_OPEN_FOLDER);
  JobLauncher launcher;
  ASSERT_TRUE(launcher.Start(request_, observer_));
  ASSERT_TRUE(site_.WaitForWaiting(2));
  // Together with the wait above this fixes the state at the stop: h0 is finished while h1 and h2
  // are both under way. Without it h0 might be cancelled too.
  ASSERT_TRUE(observer_.WaitForStatus(u"已下载1/3......"));
  launcher.Stop();
  launcher.Join();
  EXPECT_EQ(observer_.State(), RunState::kIdle);
  EXPECT_FALSE(launcher.Running());
  const std::filesystem::path album = dir_.path() / "save" / "Halt";
  EXPECT_EQ(ReadFileBytes(album / "1.png"), kPng);
  EXPECT_FALSE(std::filesystem::exists(album / "2.jpg"));
  EXPECT_FALSE(std::filesystem::exists(album / "3.jpg"));
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(album)) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "1.png");
  }
  // The loop alone would pass on an empty folder; the count makes sure that 1.png is there and is
  // the only entry.
  EXPECT_EQ(entries, 1u);
  // Counts the list, not the files saved, so it says 3 with a single file on disk.
  EXPECT_NE(observer_.StatusHistory().back().find(u"下载图片3张"), std::u16string::npos);
  // Unlike a stop during the first page, this one leaves an album with a picture in it, so there
  // is a folder to open.
  EXPECT_FALSE(launcher.Result().folderToOpen.empty());
  const std::vector<PictureState> states{launcher.Result().pictures[0].state,
                                         launcher.Result().pictures[1].state,
                                         launcher.Result().pictures[2].state};
  EXPECT_EQ(states, (std::vector<PictureState>{PictureState::kSaved, PictureState::kStopped,
                                               PictureState::kStopped}));
  EXPECT_EQ(launcher.Result().pictures[0].fileName, u"1.png");

  // The next press starts a new job.
  site_.Add("/img/h1.jpg", kJpeg);
  // Opens the gate of h2, which would otherwise hold the new job up as it did the first; h1 got a
  // plain answer just above.
  site_.ReleaseAll();
  ASSERT_TRUE(launcher.Start(request_, observer_));
  launcher.Join();
  // The names come from the place in the list, so these two get the numbers they would have had in
  // the stopped run.
  EXPECT_EQ(ReadFileBytes(album / "2.jpg"), kJpeg);
  EXPECT_EQ(ReadFileBytes(album / "3.jpg"), kJpeg);
}

}  // namespace
}  // namespace tarnwick
