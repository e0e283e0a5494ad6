/*
 * Runs the main window's core against a window that records instead of drawing, with the current,
 * home and config folders laid out in a temporary directory. The tests call StartUp first, since
 * that picks the working folder, loads the settings and fills the controls; then they change
 * controls or send commands and read the result back from the window and from soft.dat,
 * tarnwick.ini and the rule database. Runs happen on a job thread whose end is merely counted, and
 * the test thread passes it on to the core, as the window's message loop would. What must outlive
 * a start is checked with a second core over the same folders.
 */
#include "window/main_window_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "job/run_job.h"
#include "net/network.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "tests/support/picture_site.h"
#include "tests/support/temp_dir.h"
#include "tests/window/recording_window.h"
#include "text/unicode.h"
#include "window/control_ids.h"
#include "window/menu_ids.h"

namespace tarnwick {
namespace {

using test::PictureSite;
using test::ReadFileBytes;
using test::RecordingWindow;
using test::TempDir;
using test::WriteFileBytes;

// The core takes folders as UTF-16 text, so expected paths go through the same conversion, with
// the path's bytes read as UTF-8.
std::u16string U(const std::filesystem::path& path) {
  return FromUtf8(path.string());
}

// Starts with the JPEG marker bytes and goes on as plain text. Tests compare saved files with it
// byte for byte, so any change on the way to disk shows up.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg data";

class MainWindowCoreTest : public ::testing::Test {
 protected:
  // Prepares the places but leaves StartUp to the test, which may first change places_ or put
  // files into the folders. picturesFolder is left unset, so the save path falls back to the
  // current folder unless a test names one.
  void SetUp() override {
    for (const char* folder : {"cwd", "home", "config"}) {
      std::filesystem::create_directories(dir_.path() / folder);
    }
    places_.currentFolder = U(dir_.path() / "cwd");
    places_.homeFolder = U(dir_.path() / "home");
    places_.configHome = U(dir_.path() / "config");
    places_.shippedDatabase = FromUtf8(TARNWICK_RULE_DATABASE);
    // Called from the job thread, so it just counts and wakes the waiting test. Calling the core
    // from here would handle the end on the wrong thread.
    core_.SetOnJobFinished([this] {
      std::lock_guard lock(mutex_);
      ++finished_;
      changed_.notify_all();
    });
  }

  // Waits until the job thread has reported its end n times in all, then hands the report to
  // the core as the window's posted call would.
  bool WaitForJobEnd(int n) {
    // finished_ counts over the whole test, so a second run is awaited with n = 2. The predicate
    // is tested before sleeping, so an end reported before this call is not missed; after 30
    // seconds the result is false instead of a hang.
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return finished_ >= n; })) {
      return false;
    }
    // OnJobFinished can start another run at once, and that run's end callback takes the same
    // mutex. Holding it across the call would block the new job thread.
    lock.unlock();
    core_.OnJobFinished();
    return true;
  }

  // The folder the core works in when the start folder holds no soft.dat. The fixture creates only
  // its parent, so a test that puts files here before StartUp must create it.
  std::filesystem::path Working() const { return dir_.path() / "config" / "tarnwick"; }

  NetworkSession network_;
  TempDir dir_;
  StartUpPlaces places_;
  RecordingWindow window_;
  // Keeps references to window_ and network_, so both are declared above it: members are built in
  // this order and destroyed in reverse.
  MainWindowCore core_{window_, network_};
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_, as the job thread writes it while the test thread reads it.
  int finished_ = 0;
};

TEST_F(MainWindowCoreTest, StartUpInAFreshUserFillsEveryControlAndTheConfigFolder) {
  // The second argument is the clipboard text. Its surrounding blanks and line end are dropped
  // before it goes into the address box.
  core_.StartUp(places_, u"  http://example.org/a(*).html\n");

  EXPECT_EQ(core_.WorkingFolder(), U(Working()) + u"/");
  EXPECT_EQ(core_.DatabasePath(), U(Working() / "config.nrk"));
  // The shipped database is copied unchanged, so later edits have a file of the user's own to go
  // to.
  EXPECT_EQ(ReadFileBytes(Working() / "config.nrk"), ReadFileBytes(TARNWICK_RULE_DATABASE));
  // soft.dat written at once with the defaults: 0 everywhere but 5 threads and 30 s.
  std::string expected(kSettingsFileSize, '\0');
  // Both numbers are 16-bit with the low byte first: 5 is stored as 05 00 from byte 4 and 30 as 1E
  // 00 from byte 6, so setting the low bytes is enough.
  expected[4] = 5;
  expected[6] = 30;
  EXPECT_EQ(ReadFileBytes(Working() / "soft.dat"), expected);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "cwd" / "soft.dat"));

  EXPECT_EQ(window_.GetText(ctl::kPageUrl), u"http://example.org/a(*).html");
  // With no pictures folder given, the current folder is offered. The box shows it without the
  // closing slash that StartFolder carries.
  EXPECT_EQ(window_.GetText(ctl::kSavePath), U(dir_.path() / "cwd"));
  EXPECT_EQ(core_.StartFolder(), U(dir_.path() / "cwd") + u"/");
  const std::vector<ListItem> types = window_.ListItems(ctl::kTypeList);
  // An assertion that ends the test, because the lines below index up to types[2].
  ASSERT_GE(types.size(), 3u);
  // The custom entry has the id -1, which no stored set shares here, and comes first. It is also
  // the selected one, which is why the default keywords fill the start and end boxes.
  EXPECT_EQ(types[0], (ListItem{u"\n自定义", -1}));
  EXPECT_EQ(types[1], (ListItem{kAutomaticRuleSetName, 0}));
  EXPECT_EQ(types[2].text, u"普通图片（src）");
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 0);
  EXPECT_EQ(window_.GetText(ctl::kStart), u"src=\"");
  EXPECT_EQ(window_.GetText(ctl::kEnd), u"\"");
  EXPECT_TRUE(window_.ShownLog().empty());

  // Rule sets added in the window go to the user's copy.
  ASSERT_TRUE(core_.Rules().OnAdd(u"我的"));
  EXPECT_NE(ReadFileBytes(Working() / "config.nrk"), ReadFileBytes(TARNWICK_RULE_DATABASE));
}

TEST_F(MainWindowCoreTest, StartUpInAFolderWithSettingsWorksThereAndCorrectsThem) {
  AppSettings stored;
  stored.threadCount = 20;
  stored.timeoutSec = 5;
  stored.options = OPT_FIX_FORMAT;
  WriteFileBytes(dir_.path() / "cwd" / "soft.dat", SettingsToBytes(stored));
  // The file under cwd now serves just as the source of the copy; the start folder that decides is
  // home.
  places_.currentFolder = places_.homeFolder;  // started from the home folder
  std::filesystem::copy_file(dir_.path() / "cwd" / "soft.dat", dir_.path() / "home" / "soft.dat");
  places_.picturesFolder = U(dir_.path() / "home" / "图片");
  core_.StartUp(places_, std::u16string(200, u'x'));

  EXPECT_EQ(core_.WorkingFolder(), U(dir_.path() / "home") + u"/");
  const AppSettings loaded = SettingsFromBytes(ReadFileBytes(dir_.path() / "home" / "soft.dat"));
  // 20 threads and 5 seconds are outside the accepted ranges, so the defaults replace them in the
  // file itself, not just in memory. The options value is valid and survives.
  EXPECT_EQ(loaded.threadCount, 5);
  EXPECT_EQ(loaded.timeoutSec, 30);
  EXPECT_EQ(core_.Settings().options, OPT_FIX_FORMAT);
  EXPECT_EQ(window_.GetText(ctl::kPageUrl), u"");  // 200 characters: not taken
  // A pictures folder, when given, goes before the current folder as the proposed save path.
  EXPECT_EQ(window_.GetText(ctl::kSavePath), U(dir_.path() / "home" / "图片"));
  // No config.nrk there: the shipped one is used.
  EXPECT_EQ(core_.DatabasePath(), FromUtf8(TARNWICK_RULE_DATABASE));
  // The start folder already has settings, so nothing is set up below the config folder.
  EXPECT_FALSE(std::filesystem::exists(Working()));
}

TEST_F(MainWindowCoreTest, ARuleStoreThatCannotOpenIsReportedAndStartUpGoesOn) {
  // The config folder has no config.nrk yet, so without a shipped file there is no database left
  // to open.
  places_.shippedDatabase.clear();
  core_.StartUp(places_, u"");
  ASSERT_EQ(window_.Messages().size(), 1u);
  EXPECT_TRUE(window_.Messages()[0].starts_with(u"打开数据库失败："))
      << ToUtf8(window_.Messages()[0]);
  // The list still gets its custom entry and the default keywords, so a run can be set up without
  // any stored rule set.
  EXPECT_EQ(window_.ListItems(ctl::kTypeList), (std::vector<ListItem>{{u"\n自定义", -1}}));
  EXPECT_EQ(window_.GetText(ctl::kStart), u"src=\"");
  EXPECT_TRUE(std::filesystem::exists(Working() / "soft.dat"));
}

// A damaged database is named with its path and the reason.
TEST_F(MainWindowCoreTest, ADamagedRuleStoreIsNamedWithItsPathAndWhy) {
  std::filesystem::create_directories(Working());
  // Long enough to hold a file header but filled with the same letter, so the file exists and
  // opening it as a database fails.
  WriteFileBytes(Working() / "config.nrk", std::string(4096, 'x'));
  core_.StartUp(places_, u"");
  ASSERT_EQ(window_.Messages().size(), 1u);
  const std::u16string text = window_.Messages()[0];
  const std::u16string head = u"打开数据库失败：" + U(Working() / "config.nrk") + u"\n";
  EXPECT_TRUE(text.starts_with(head)) << ToUtf8(text);
  EXPECT_GT(text.size(), head.size()) << ToUtf8(text);  // and why
  // With an empty path there is no file to name, so the text says that none was found.
  EXPECT_EQ(DatabaseFailureText(u"", u""), u"打开数据库失败：没有找到规则数据库 config.nrk");
}

// The form as it was left comes back at the next start: the address (unless the clipboard
// holds one), the type, the save path, the range and the width; the custom entry's keywords too.
TEST_F(MainWindowCoreTest, TheFormComesBackAtTheNextStart) {
  core_.StartUp(places_, u"");
  window_.SetText(ctl::kPageUrl, u"http://example.org/g/(*).html");
  window_.SetText(ctl::kSavePath, u"/tmp/相册");
  window_.SetText(ctl::kRangeFrom, u"3");
  window_.SetText(ctl::kRangeTo, u"12");
  window_.SetText(ctl::kWildcardWidth, u"2");
  // Index 1 is the first stored set, after the custom entry. The selection is set on the window
  // directly, so the core is then asked to load that set's keywords into the boxes.
  window_.SetListSelection(ctl::kTypeList, 1);
  core_.Rules().ShowSelectedRuleSet();
  const std::u16string storedStart = window_.GetText(ctl::kStart);
  window_.SetText(ctl::kStart, u"typed over");  // a stored set's keywords come from the store
  // Writes the form to tarnwick.ini in the working folder. The next core shares nothing else with
  // this one but the network session, so whatever it shows must come from the files.
  core_.RememberForm();
  EXPECT_TRUE(ReadFileBytes(Working() / "tarnwick.ini").find("[window]") != std::string::npos);

  {
    RecordingWindow again;
    MainWindowCore next(again, network_);
    next.StartUp(places_, u"");
    EXPECT_EQ(again.GetText(ctl::kPageUrl), u"http://example.org/g/(*).html");
    EXPECT_EQ(again.GetText(ctl::kSavePath), u"/tmp/相册");
    EXPECT_EQ(again.GetText(ctl::kRangeFrom), u"3");
    EXPECT_EQ(again.GetText(ctl::kRangeTo), u"12");
    EXPECT_EQ(again.GetText(ctl::kWildcardWidth), u"2");
    EXPECT_EQ(again.ListSelection(ctl::kTypeList), 1);
    EXPECT_EQ(again.GetText(ctl::kStart), storedStart);
    // The width 2 pads the first number, 3, to 03, while 12 already has two digits. The preview
    // shows just the two ends of the range.
    EXPECT_EQ(again.GetText(ctl::kRangePreview),
              u"http://example.org/g/03.html\r\n......\r\nhttp://example.org/g/12.html");
  }

  // The custom entry keeps its keywords; an address on the clipboard wins over the kept one.
  window_.SetListSelection(ctl::kTypeList, 0);
  // For the custom entry the keyword boxes themselves are kept, as there is no stored set to fetch
  // them from.
  window_.SetText(ctl::kStart, u"data-src=\"");
  window_.SetText(ctl::kExclude, u"thumb");
  window_.SetText(ctl::kSavePath, u"");
  core_.RememberForm();
  RecordingWindow third;
  MainWindowCore last(third, network_);
  last.StartUp(places_, u"http://example.org/other.html");
  EXPECT_EQ(third.GetText(ctl::kPageUrl), u"http://example.org/other.html");
  EXPECT_EQ(third.ListSelection(ctl::kTypeList), 0);
  EXPECT_EQ(third.GetText(ctl::kStart), u"data-src=\"");
  EXPECT_EQ(third.GetText(ctl::kExclude), u"thumb");
  EXPECT_EQ(third.GetText(ctl::kSavePath), U(dir_.path() / "cwd"));  // none kept: the usual
  // The other settings of the file are as they were, a hand edit made meanwhile among them.
  EXPECT_EQ(last.Config().usageUrl, core_.Config().usageUrl);
  // The file is changed behind the back of `last`, which loaded its configuration earlier. The
  // edit survives RememberForm only if the form is merged into the file's current content; writing
  // the copy in memory would bring the old address back.
  AppConfig edited = LoadAppConfig(U(Working()));
  edited.usageUrl = "https://example.org/edited-by-hand.html";
  ASSERT_TRUE(SaveAppConfig(edited, U(Working())));
  third.SetText(ctl::kRangeTo, u"77");
  last.RememberForm();
  const AppConfig stored = LoadAppConfig(U(Working()));
  EXPECT_EQ(stored.usageUrl, "https://example.org/edited-by-hand.html");
  EXPECT_EQ(stored.windowForm.rangeTo, "77");
}

// A type the store no longer has leaves the custom entry with the kept keywords.
TEST_F(MainWindowCoreTest, AKeptTypeThatIsGoneFallsBackToTheCustomEntry) {
  std::filesystem::create_directories(Working());
  // Written by hand with a type id the store does not have. The start keyword is there to show
  // that the fallback uses the kept text and not the default one.
  WriteFileBytes(Working() / "tarnwick.ini",
                 "[window]\npage_url = http://example.org/\ntype = 99999\nkstart = <a\n");
  core_.StartUp(places_, u"");
  EXPECT_EQ(window_.GetText(ctl::kPageUrl), u"http://example.org/");
  EXPECT_EQ(window_.ListSelection(ctl::kTypeList), 0);
  EXPECT_EQ(window_.GetText(ctl::kStart), u"<a");
}

// The start-up notice is shown once per version, across starts.
TEST_F(MainWindowCoreTest, TheStartUpNoticeIsShownOncePerVersion) {
  core_.StartUp(places_, u"");
  // Taking the notice also records the version as shown, so asking changes the answer: the second
  // call with the same version gets false.
  EXPECT_TRUE(core_.TakeStartUpNotice(u"0.1.0"));
  EXPECT_FALSE(core_.TakeStartUpNotice(u"0.1.0"));
  RecordingWindow again;
  MainWindowCore next(again, network_);
  next.StartUp(places_, u"");
  EXPECT_FALSE(next.TakeStartUpNotice(u"0.1.0"));
  // A different version text counts as not yet shown, even though the file already records one.
  EXPECT_TRUE(next.TakeStartUpNotice(u"0.2.0"));
}

TEST_F(MainWindowCoreTest, TogglesSetTheirCheckMarksAndAreSavedEachTime) {
  core_.StartUp(places_, u"");
  // The first five are bits of the options number in soft.dat; the others are switches in
  // tarnwick.ini. A menu command goes the same way for both kinds, so they share one loop.
  const int toggles[] = {menu::kFixOrder,       menu::kFixFormat,    menu::kThunderOnly,
                         menu::kSourceNameFile, menu::kOpenFolder,   menu::kAria2Only,
                         menu::kSendReferer,    menu::kSkipExisting, menu::kKeepNonPictures,
                         menu::kSkipDownloaded};
  // Checked for the whole list before the first toggle, so a command that also switched another
  // item on would be noticed below.
  for (const int command : toggles) {
    EXPECT_EQ(core_.CheckMark(command), false) << command;
  }
  for (const int command : toggles) {
    EXPECT_EQ(core_.OnMenuCommand(command).action, MenuAction::kToggleOption) << command;
    EXPECT_EQ(core_.CheckMark(command), true) << command;
  }
  // The five option bits 0x01 to 0x10 add up to 0x1F. Taking kFixFormat, bit 0x01, away again
  // leaves 0x1E.
  EXPECT_EQ(core_.Settings().options, 0x1F);
  EXPECT_EQ(SettingsFromBytes(ReadFileBytes(Working() / "soft.dat")).options, 0x1F);
  const AppConfig config = LoadAppConfig(U(Working()));
  EXPECT_TRUE(config.aria2Only);
  EXPECT_TRUE(config.sendReferer);
  EXPECT_TRUE(config.skipExisting);
  EXPECT_TRUE(config.keepNonPictures);
  core_.OnMenuCommand(menu::kFixFormat);
  EXPECT_EQ(core_.CheckMark(menu::kFixFormat), false);
  EXPECT_EQ(SettingsFromBytes(ReadFileBytes(Working() / "soft.dat")).options, 0x1E);
  // Commands that are not toggles have no check mark at all, which differs from an unset one.
  EXPECT_EQ(core_.CheckMark(menu::kDownloadParams), std::nullopt);
}

TEST_F(MainWindowCoreTest, DownloadDialogStoresAtOnceButSavesOnlyValidValues) {
  core_.StartUp(places_, u"");
  EXPECT_EQ(core_.DownloadParams().threadCount, u"5");
  const std::string before = ReadFileBytes(Working() / "soft.dat");
  // The values are threads, timeout, smallest and largest size. Zero threads is refused, yet the
  // four numbers are already in memory by then, so the size 2 is found there while the file stays
  // as it was.
  EXPECT_EQ(core_.ApplyDownloadParams({u"0", u"30", u"1", u"2"}), u"参数错误");
  EXPECT_EQ(core_.Settings().threadCount, 0);
  EXPECT_EQ(core_.Settings().maxSizeK, 2);
  EXPECT_EQ(ReadFileBytes(Working() / "soft.dat"), before);
  // The next toggle writes the rejected value, and the next start-up corrects it.
  core_.OnMenuCommand(menu::kFixOrder);
  EXPECT_EQ(SettingsFromBytes(ReadFileBytes(Working() / "soft.dat")).threadCount, 0);
  // Loads the file anew, as the next start would: the 0 on disk comes back as the default 5.
  EXPECT_EQ(LoadSettings(U(Working())).threadCount, 5);

  // 15 threads and 10 seconds are the outermost accepted values, so the dialog succeeds and saves
  // at once.
  EXPECT_EQ(core_.ApplyDownloadParams({u"15", u"10", u"0", u"0"}), u"");
  const AppSettings saved = SettingsFromBytes(ReadFileBytes(Working() / "soft.dat"));
  EXPECT_EQ(saved.threadCount, 15);
  EXPECT_EQ(saved.timeoutSec, 10);
}

TEST_F(MainWindowCoreTest, FileNameDialogSavesItsTexts) {
  core_.StartUp(places_, u"");
  NameSettingsInput input = core_.NameSettings();
  input.namePrefix = std::u16string(250, u'图');
  input.nameMode = 2;
  input.albumMode = 1;
  ASSERT_TRUE(core_.ApplyNameSettings(input));
  const AppSettings saved = SettingsFromBytes(ReadFileBytes(Working() / "soft.dat"));
  // The text is cut to 198 characters on storing; a longer one is not refused.
  EXPECT_EQ(FieldText(saved.namePrefix), std::u16string(198, u'图'));
  EXPECT_EQ(saved.nameMode, 2);
  EXPECT_EQ(saved.albumMode, 1);
  input.albumMode = 2;
  // Album modes are 0 and 1. A mode outside them refuses the input, and the earlier 1 stays.
  EXPECT_FALSE(core_.ApplyNameSettings(input));
  EXPECT_EQ(core_.Settings().albumMode, 1);
}

TEST_F(MainWindowCoreTest, AnOptionChosenInTheMenuIsTheOneTheNextRunUses) {
  PictureSite site;
  site.Add("/p.html", "<title>选项</title><img src=\"/a.jpg\"><img src=\"/b.jpg\">", 200,
           "text/html; charset=utf-8");
  site.Add("/a.jpg", kJpeg);
  site.Add("/b.jpg", kJpeg);
  core_.StartUp(places_, FromUtf8(site.Url("/p.html")));
  // Sent through the menu instead of set in the settings, so the test covers the way from the
  // command to the run.
  core_.OnMenuCommand(menu::kThunderOnly);

  core_.StartOrStopRun();
  // The core counts the job as active until OnJobFinished is called on this thread, so this holds
  // even if the job thread is done already.
  EXPECT_TRUE(core_.JobActive());
  ASSERT_TRUE(WaitForJobEnd(1));
  EXPECT_FALSE(core_.JobActive());
  const std::filesystem::path album = dir_.path() / "cwd" / "选项";
  // The page title names both the album folder and the list. In this mode the picture addresses
  // are written with CRLF line ends and no picture is saved.
  EXPECT_EQ(ReadFileBytes(album / "选项.lst"),
            site.Url("/a.jpg") + "\r\n" + site.Url("/b.jpg") + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(album / "1.jpg"));
  // The job had already made its last window call when it reported its end.
  EXPECT_EQ(window_.History(ctl::kDownloadButton).back(), u"下载");

  core_.OnMenuCommand(menu::kThunderOnly);
  core_.StartOrStopRun();
  ASSERT_TRUE(WaitForJobEnd(2));
  // With the option off again, the same page gives the pictures themselves, numbered from 1, in
  // the same album folder.
  EXPECT_EQ(ReadFileBytes(album / "1.jpg"), kJpeg);
  EXPECT_EQ(ReadFileBytes(album / "2.jpg"), kJpeg);
}

TEST_F(MainWindowCoreTest, APressBeforeTheEndIsReportedStartsTheNextRunThen) {
  core_.StartUp(places_, u"");
  window_.SetText(ctl::kSavePath, u"");
  core_.StartOrStopRun();  // ends at once: no save path
  ASSERT_TRUE(window_.WaitForMessage(kMsgNoSaveDir));
  {
    std::unique_lock lock(mutex_);
    // Waits for the count directly because WaitForJobEnd would also call OnJobFinished. The test
    // needs the gap between the end of the job and its handling by the window.
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return finished_ == 1; }));
  }
  EXPECT_TRUE(core_.JobActive());
  // The press is remembered instead of being lost or taken as a stop, and no second run starts
  // yet, so the message count stays at one.
  core_.StartOrStopRun();  // the window has not handled the end yet
  EXPECT_EQ(window_.Messages().size(), 1u);
  // Handling the first end starts the remembered run, which is why the job is active straight
  // afterwards. That run fails on the empty save path too and adds the second message.
  core_.OnJobFinished();
  EXPECT_TRUE(core_.JobActive());
  ASSERT_TRUE(WaitForJobEnd(2));
  EXPECT_EQ(window_.Messages(), (std::vector<std::u16string>(2, kMsgNoSaveDir)));
  EXPECT_EQ(window_.ShownLog()[0].kind, MemoryWindow::Shown::Kind::kOwnBox);
}

// While the pictures download as the page is still read, the status line tells both counts
// once a picture has ended; once the listing is over, the run's own texts again.
TEST_F(MainWindowCoreTest, WhilePagesAreReadTheStatusLineCountsBoth) {
  core_.StartUp(places_, u"");
  // The observer is called directly in the order a run would use, with no job thread, so the
  // status text can be checked between two calls.
  WindowJobObserver& observer = core_.Observer();
  const PictureEnd saved{PictureState::kSaved, u"", u"/srv/a/1.jpg", 10};
  observer.OnRunState(RunState::kRunning);
  observer.OnStatus(u"已获取到1张图片信息");
  observer.OnDownloadStarted(u"/srv/a/", 1);
  // The flag says whether the total is final. It stays false while pages are still being read, and
  // the status line joins the two counts just during that time.
  observer.OnDownloadTotal(1, false);
  observer.OnStatus(u"已获取到2张图片信息");
  EXPECT_EQ(window_.GetText(ctl::kStatus), u"已获取到2张图片信息");
  observer.OnDownloadTotal(2, false);
  observer.OnPictureStarted(0, u"http://h/1.jpg", u"/srv/a/1.jpg");
  observer.OnPictureEnded(0, saved);
  EXPECT_EQ(window_.GetText(ctl::kStatus), u"已获取到2张图片信息，已下载1张");
  // A new listing text replaces the first part, and the number of ended pictures is added to it
  // again.
  observer.OnStatus(u"已获取到3张图片信息");
  EXPECT_EQ(window_.GetText(ctl::kStatus), u"已获取到3张图片信息，已下载1张");
  observer.OnDownloadTotal(3, true);
  EXPECT_EQ(window_.Progress().back().total, 3u);
  observer.OnStatus(u"已开始下载图片");
  // The total is final now, so a further ended picture leaves the run's own text alone.
  observer.OnPictureEnded(1, saved);
  EXPECT_EQ(window_.GetText(ctl::kStatus), u"已开始下载图片");
  observer.OnDownloadEnded();
  observer.OnRunState(RunState::kIdle);
}

TEST_F(MainWindowCoreTest, SaveFolderButtonsAndDrops) {
  core_.StartUp(places_, u"");
  window_.SetText(ctl::kSavePath, u"");
  core_.OnOpenSaveFolder();
  // An empty box opens nothing, so the expected list below has three folders for four presses.
  EXPECT_TRUE(window_.OpenedFolders().empty());
  // A relative path is resolved against the start folder, here cwd, and not against the process's
  // own current directory.
  window_.SetText(ctl::kSavePath, u"相册");
  core_.OnOpenSaveFolder();
  window_.SetText(ctl::kSavePath, u"/srv/pics");
  core_.OnOpenSaveFolder();
  // While the manager runs, the folder the pictures go into.
  core_.Observer().OnDownloadStarted(u"/srv/pics/album/", 1);
  core_.OnOpenSaveFolder();
  core_.Observer().OnDownloadEnded();
  EXPECT_EQ(window_.OpenedFolders(),
            (std::vector<std::u16string>{U(dir_.path() / "cwd" / "相册"), u"/srv/pics",
                                         u"/srv/pics/album/"}));

  // The box ends in exactly one slash, whether or not the picked folder came with one.
  const std::pair<std::u16string, std::u16string> picked[] = {{u"/a/b", u"/a/b/"},
                                                              {u"/a/b/", u"/a/b/"}};
  for (const auto& [folder, box] : picked) {
    core_.OnSaveFolderPicked(folder);
    EXPECT_EQ(window_.GetText(ctl::kSavePath), box) << ToUtf8(folder);
  }
  // The path's text decides, as none of these is created on disk. A dot in the last part makes it
  // a file, and its parent is taken: /pics/a.jpg gives /pics/, and /my.pics gives /. Without a dot
  // the path counts as a folder, so readme does too.
  const std::pair<std::u16string, std::u16string> dropped[] = {{u"/pics/a.jpg", u"/pics/"},
                                                               {u"/pics", u"/pics/"},
                                                               {u"/my.pics", u"/"},
                                                               {u"/pics/readme", u"/pics/readme/"}};
  for (const auto& [path, box] : dropped) {
    core_.OnDrop(path);
    EXPECT_EQ(window_.GetText(ctl::kSavePath), box) << ToUtf8(path);
  }
}

}  // namespace
}  // namespace tarnwick
