#include "settings/app_config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::u16string Folder(const TempDir& dir) {
  return FromUtf8(dir.Slashed());
}

bool SameConfig(const AppConfig& a, const AppConfig& b) {
  return a.ansiCodePage == b.ansiCodePage && a.databasePassword == b.databasePassword &&
         a.databasePath == b.databasePath && a.feedbackUrl == b.feedbackUrl &&
         a.enquiryUrl == b.enquiryUrl && a.usageUrl == b.usageUrl && a.homeUrl == b.homeUrl &&
         a.customFeaturesText == b.customFeaturesText && a.aria2Only == b.aria2Only &&
         a.sendReferer == b.sendReferer && a.skipExisting == b.skipExisting &&
         a.keepNonPictures == b.keepNonPictures && a.stallTimeoutSec == b.stallTimeoutSec &&
         a.pictureSizeLimitMb == b.pictureSizeLimitMb &&
         a.pictureTimeLimitSec == b.pictureTimeLimitSec && a.userAgent == b.userAgent &&
         a.proxy == b.proxy && a.responseTimeoutSec == b.responseTimeoutSec &&
         a.maxPicturesPerPage == b.maxPicturesPerPage &&
         a.maxPicturesPerJob == b.maxPicturesPerJob && a.rpcDaemons == b.rpcDaemons &&
         a.rpcSecret == b.rpcSecret && a.rpcDir == b.rpcDir && a.rpcInsecure == b.rpcInsecure &&
         a.rpcEnabled == b.rpcEnabled && a.windowForm == b.windowForm &&
         a.noticeShownFor == b.noticeShownFor && a.retries == b.retries &&
         a.retryAfterLimitSec == b.retryAfterLimitSec && a.perHost == b.perHost &&
         a.waitMs == b.waitMs && a.randomWait == b.randomWait && a.limitRate == b.limitRate &&
         a.archive == b.archive && a.archivePath == b.archivePath && a.dedupe == b.dedupe;
}

TEST(AppConfigFile, MissingFileGivesDefaults) {
  TempDir dir;
  const AppConfig config = LoadAppConfig(Folder(dir));
  EXPECT_EQ(config.ansiCodePage, "GBK");
  EXPECT_EQ(config.databasePassword, "hmx");
  EXPECT_EQ(config.databasePath, "");
  EXPECT_EQ(config.homeUrl, "");
  EXPECT_FALSE(config.aria2Only);
  EXPECT_FALSE(config.sendReferer);
  EXPECT_FALSE(config.skipExisting);
  EXPECT_EQ(config.stallTimeoutSec, 60u);
  EXPECT_EQ(config.pictureSizeLimitMb, 1024u);
  EXPECT_EQ(config.pictureTimeLimitSec, 1800u);
  EXPECT_EQ(config.userAgent, "");
  EXPECT_EQ(config.proxy, "");
  EXPECT_EQ(config.responseTimeoutSec, 20u);
  EXPECT_EQ(config.maxPicturesPerPage, 100000u);
  EXPECT_EQ(config.maxPicturesPerJob, 1000000u);
}

TEST(AppConfigFile, HandWrittenFileIsRead) {
  const AppConfig config = ParseAppConfig(
      "\xEF\xBB\xBF; comment\n"
      "# another comment\n"
      "[Decoding]\r\n"
      "ANSI_Code_Page = big5 ; the old pages\r\n"
      "[database]\n"
      "password=s3cret\n"
      "path = /srv/rules/config.nrk\n"
      "unknown = ignored\n"
      "[links]\n"
      "home = https://example.test/login?a=1&b=2\n"
      "custom_features_text = line one\\nline two\n"
      "[download]\n"
      "aria2_only = YES\n"
      "send_referer = maybe\n"
      "skip_existing = on\n"
      "keep_non_pictures = true\n"
      "stall_timeout = 15\n"
      "user_agent = Mozilla/5.0 (X11; Linux x86_64)\n"
      "[Network]\n"
      "proxy = socks5h://user:p%40ss@proxy.example.test:1080\n");
  EXPECT_EQ(config.ansiCodePage, "big5");
  EXPECT_EQ(config.databasePassword, "s3cret");
  EXPECT_EQ(config.databasePath, "/srv/rules/config.nrk");
  EXPECT_EQ(config.homeUrl, "https://example.test/login?a=1&b=2");
  EXPECT_EQ(config.customFeaturesText, "line one\nline two");
  EXPECT_TRUE(config.aria2Only);
  EXPECT_FALSE(config.sendReferer);  // not a truth value: the default stays
  EXPECT_TRUE(config.skipExisting);
  EXPECT_TRUE(config.keepNonPictures);
  EXPECT_EQ(config.stallTimeoutSec, 15u);
  EXPECT_EQ(config.userAgent, "Mozilla/5.0 (X11; Linux x86_64)");
  EXPECT_EQ(config.proxy, "socks5h://user:p%40ss@proxy.example.test:1080");
}

TEST(AppConfigFile, StallTimeoutOutsideItsRangeKeepsTheDefault) {
  for (const char* value : {"0", "86401", "-5", "10s", "", "99999999999"}) {
    EXPECT_EQ(ParseAppConfig(std::string("[download]\nstall_timeout = ") + value).stallTimeoutSec,
              60u)
        << value;
  }
  EXPECT_EQ(ParseAppConfig("[download]\nstall_timeout = 86400").stallTimeoutSec, 86400u);
}

TEST(AppConfigFile, ResponseLimitAndPictureCapsKeepTheirRanges) {
  struct Case {
    const char* text;
    uint32_t response;
    uint32_t perPage;
    uint32_t perJob;
  };
  const Case cases[] = {
      {"[network]\nresponse_timeout = 3\n[pages]\nmax_pictures_per_page = 5\n"
       "max_pictures_per_job = 7\n",
       3, 5, 7},
      {"[network]\nresponse_timeout = 0\n[pages]\nmax_pictures_per_page = 0\n"
       "max_pictures_per_job = 100000001\n",
       20, 100000, 1000000},
      {"[network]\nresponse_timeout = 86400\n[pages]\nmax_pictures_per_page = 100000000\n"
       "max_pictures_per_job = 1\n",
       86400, 100000000, 1},
      {"[network]\nresponse_timeout = 86401\n[pages]\nmax_pictures_per_page = many\n", 20, 100000,
       1000000},
  };
  for (const Case& c : cases) {
    const AppConfig config = ParseAppConfig(c.text);
    EXPECT_EQ(config.responseTimeoutSec, c.response) << c.text;
    EXPECT_EQ(config.maxPicturesPerPage, c.perPage) << c.text;
    EXPECT_EQ(config.maxPicturesPerJob, c.perJob) << c.text;
  }
}

// The retries and politeness keys: their defaults, their ranges, a wait with a fraction and a
// rate with a suffix; a value that cannot be read keeps the default.
TEST(AppConfigFile, RetryAndPolitenessKeys) {
  const AppConfig defaults = ParseAppConfig("");
  EXPECT_EQ(defaults.retries, 2u);
  EXPECT_EQ(defaults.retryAfterLimitSec, 120u);
  EXPECT_EQ(defaults.perHost, 0u);
  EXPECT_EQ(defaults.waitMs, 0u);
  EXPECT_FALSE(defaults.randomWait);
  EXPECT_EQ(defaults.limitRate, 0u);
  struct Case {
    const char* text;
    uint32_t retries, retryAfter, perHost, waitMs;
    bool random;
    uint64_t rate;
  };
  const Case cases[] = {
      {"[download]\nretries = 0\nretry_after_limit = 5\nper_host = 2\nwait = 1.5\n"
       "random_wait = yes\nlimit_rate = 1M\n",
       0, 5, 2, 1500, true, 1048576},
      {"[download]\nretries = 100\nretry_after_limit = 86400\nper_host = 15\nwait = 3600\n"
       "limit_rate = 250k\n",
       100, 86400, 15, 3600000, false, 256000},
      {"[download]\nretries = 101\nretry_after_limit = 86401\nper_host = 16\nwait = 3600.001\n"
       "limit_rate = fast\n",
       2, 120, 0, 0, false, 0},
      {"[download]\nwait = .25\nlimit_rate = 1.5m\n", 2, 120, 0, 250, false, 1572864},
      {"[download]\nwait = -1\nlimit_rate = 2g\n", 2, 120, 0, 0, false, uint64_t{2} << 30},
  };
  for (const Case& c : cases) {
    const AppConfig config = ParseAppConfig(c.text);
    EXPECT_EQ(config.retries, c.retries) << c.text;
    EXPECT_EQ(config.retryAfterLimitSec, c.retryAfter) << c.text;
    EXPECT_EQ(config.perHost, c.perHost) << c.text;
    EXPECT_EQ(config.waitMs, c.waitMs) << c.text;
    EXPECT_EQ(config.randomWait, c.random) << c.text;
    EXPECT_EQ(config.limitRate, c.rate) << c.text;
  }
}

TEST(AppConfigFile, ArchiveKeys) {
  const AppConfig defaults = ParseAppConfig("");
  EXPECT_FALSE(defaults.archive);
  EXPECT_EQ(defaults.archivePath, "");
  EXPECT_EQ(defaults.dedupe, Choice::kAuto);
  struct Case {
    const char* text;
    bool archive;
    Choice dedupe;
  };
  const Case cases[] = {
      {"[archive]\nenabled = true\ndedupe = false\n", true, Choice::kOff},
      {"[archive]\nenabled = yes\ndedupe = on\n", true, Choice::kOn},
      {"[archive]\nenabled = no\ndedupe = AUTO\n", false, Choice::kAuto},
      {"[archive]\nenabled = maybe\ndedupe = sometimes\n", false, Choice::kAuto},
      {"[download]\nenabled = true\n", false, Choice::kAuto},
  };
  for (const Case& c : cases) {
    const AppConfig config = ParseAppConfig(c.text);
    EXPECT_EQ(config.archive, c.archive) << c.text;
    EXPECT_EQ(config.dedupe, c.dedupe) << c.text;
  }
  EXPECT_EQ(ParseAppConfig("[archive]\npath = /x/done.sqlite\n").archivePath, "/x/done.sqlite");
}

TEST(AppConfigFile, RatesAndWaitsAsTyped) {
  struct Case {
    const char* text;
    bool good;
    uint64_t rate;
  };
  const Case rates[] = {
      {"0", true, 0},           {"100", true, 100},
      {"1k", true, 1024},       {"1K", true, 1024},
      {"1M", true, 1048576},    {"0.5M", true, 524288},
      {"1G", true, 1073741824}, {"", false, 0},
      {"M", false, 0},          {"1MB", false, 0},
      {"-1", false, 0},         {"1 M", false, 0},
      {"1e6", false, 0},        {"9999999999999999", false, 0},
  };
  for (const Case& c : rates) {
    uint64_t rate = 7;
    EXPECT_EQ(ParseRate(c.text, rate), c.good) << c.text;
    EXPECT_EQ(rate, c.good ? c.rate : 7u) << c.text;
  }
  uint32_t ms = 0;
  EXPECT_TRUE(ParseWaitSeconds("2", ms));
  EXPECT_EQ(ms, 2000u);
  EXPECT_TRUE(ParseWaitSeconds("0.001", ms));
  EXPECT_EQ(ms, 1u);
  EXPECT_FALSE(ParseWaitSeconds("3601", ms));
  EXPECT_FALSE(ParseWaitSeconds("1s", ms));
}

// 0 is no limit; a value past the largest keeps the default.
TEST(AppConfigFile, PictureBoundsKeepTheirRanges) {
  struct Case {
    const char* text;
    uint32_t sizeMb;
    uint32_t timeSec;
  };
  const Case cases[] = {
      {"[download]\npicture_size_limit = 5\npicture_time_limit = 7\n", 5, 7},
      {"[download]\npicture_size_limit = 0\npicture_time_limit = 0\n", 0, 0},
      {"[download]\npicture_size_limit = 4194303\npicture_time_limit = 86400\n", 4194303, 86400},
      {"[download]\npicture_size_limit = 4194304\npicture_time_limit = 86401\n", 1024, 1800},
      {"[download]\npicture_size_limit = 1G\npicture_time_limit = -1\n", 1024, 1800},
      {"[network]\npicture_size_limit = 5\n", 1024, 1800},
  };
  for (const Case& c : cases) {
    const AppConfig config = ParseAppConfig(c.text);
    EXPECT_EQ(config.pictureSizeLimitMb, c.sizeMb) << c.text;
    EXPECT_EQ(config.pictureTimeLimitSec, c.timeSec) << c.text;
  }
}

TEST(AppConfigFile, UnknownBackslashesAreKeptAsTyped) {
  const AppConfig config = ParseAppConfig("[database]\npassword = a\\b\\q\\x4\\\n");
  EXPECT_EQ(config.databasePassword, "a\\b\\q\\x4\\");
}

// Values that INI text cannot hold plainly still come back exactly, and no written line is too
// long for the parser's line buffer.
TEST(AppConfigFile, AwkwardValuesSurviveAWriteAndRead) {
  std::string longText;
  for (int i = 0; i < 60; ++i) {
    longText += "段落 " + std::to_string(i) + " ; #";
  }
  const std::string values[] = {
      "",
      "  leading and trailing  ",
      "semi ;colon;x",
      "#hash first",
      "back\\slash \\n not a break",
      "line\nbreak\r\nand\rcr",
      "tab\there",
      std::string("ctl\x01\x1f\x7f", 6),
      std::string(300, ' '),
      std::string(400, '#'),
      "[section] = key : value",
      longText,
      "https://example.test/" + std::string(500, 'a') + "?q=1",
      std::string(400, '\x80'),
  };
  for (const std::string& value : values) {
    AppConfig config;
    config.databasePassword = value;
    config.customFeaturesText = value;
    config.homeUrl = value + "!";
    config.userAgent = value;
    config.proxy = value;
    config.aria2Only = true;
    config.skipExisting = true;
    config.keepNonPictures = true;
    config.stallTimeoutSec = 7;
    config.responseTimeoutSec = 9;
    config.maxPicturesPerPage = 11;
    config.maxPicturesPerJob = 13;
    config.windowForm.present = true;
    config.windowForm.pageUrl = value;
    config.windowForm.start = value + "\"";
    config.windowForm.htmlEnd = value;
    config.windowForm.rangeTo = "12";
    config.noticeShownFor = value + "0.1.0";
    config.retries = 4;
    config.retryAfterLimitSec = 30;
    config.perHost = 3;
    config.waitMs = 1250;
    config.randomWait = true;
    config.limitRate = 1572864;
    config.archive = true;
    config.archivePath = value;
    config.dedupe = Choice::kOff;
    const std::string text = FormatAppConfig(config);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      ASSERT_LT(line.size(), 199u) << line;
    }
    const AppConfig back = ParseAppConfig(text);
    EXPECT_TRUE(SameConfig(back, config)) << value << "\n---\n" << text;
  }
}

// The window's form is written only once there is one, and a file without it reads as none.
TEST(AppConfigFile, WindowFormOnlyOnceThereIsOne) {
  AppConfig config;
  EXPECT_EQ(FormatAppConfig(config).find("[window]"), std::string::npos);
  EXPECT_FALSE(ParseAppConfig("[window]\nnotice_version = 1\n").windowForm.present);
  const AppConfig form = ParseAppConfig("[window]\nfrom = 2\n");
  EXPECT_TRUE(form.windowForm.present);
  EXPECT_EQ(form.windowForm.rangeFrom, "2");
  EXPECT_EQ(form.windowForm.pageUrl, "");
  config.windowForm = form.windowForm;
  EXPECT_EQ(ParseAppConfig(FormatAppConfig(config)).windowForm, form.windowForm);
}

// A line longer than the parser's buffer is read whole; its tail never becomes a line of its own.
TEST(AppConfigFile, OverlongHandWrittenLinesStayInOnePiece) {
  const std::string address = "https://example.test/" + std::string(300, 'a') + "/password=evil";
  const AppConfig config = ParseAppConfig(
      "[links]\n"
      "; " +
      std::string(250, 'c') +
      " usage=from-a-comment\n"
      "home = " +
      address +
      "\n"
      "feedback = " +
      std::string(250, 'f') +
      " ; usage=from-an-inline-comment\n"
      "[database]\n"
      "password = " +
      std::string(220, 'p') + " path=from-a-value\n");
  EXPECT_EQ(config.homeUrl, address);
  EXPECT_EQ(config.feedbackUrl, std::string(250, 'f'));
  EXPECT_EQ(config.usageUrl, "");
  EXPECT_EQ(config.databasePassword, std::string(220, 'p') + " path=from-a-value");
  EXPECT_EQ(config.databasePath, "");
}

TEST(AppConfigFile, AddressResolutionKey) {
  EXPECT_EQ(AppConfig{}.addressResolution, AddressResolution::kStandard);
  const std::pair<std::string, AddressResolution> cases[] = {
      {"[pages]\naddress_resolution = folder\n", AddressResolution::kFolderJoin},
      {"[Pages]\nAddress_Resolution = FOLDER\n", AddressResolution::kFolderJoin},
      {"[pages]\naddress_resolution = standard\n", AddressResolution::kStandard},
      {"[pages]\naddress_resolution = browser\n", AddressResolution::kStandard},  // unknown
      {"[download]\naddress_resolution = folder\n", AddressResolution::kStandard},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseAppConfig(text).addressResolution, expected) << text;
  }
  for (const AddressResolution value :
       {AddressResolution::kStandard, AddressResolution::kFolderJoin}) {
    AppConfig config;
    config.addressResolution = value;
    EXPECT_EQ(ParseAppConfig(FormatAppConfig(config)).addressResolution, value);
  }
}

TEST(AppConfigFile, DuplicateKeyTakesTheLastValue) {
  const AppConfig config = ParseAppConfig("[database]\npassword = one\npassword = two\n");
  EXPECT_EQ(config.databasePassword, "two");
}

TEST(AppConfigFile, SaveWritesTheWholeFileAtomically) {
  TempDir dir;
  WriteFileBytes(dir.path() / "tarnwick.ini",
                 "[database]\npassword = old\n" + std::string(10000, ';') + "\n");
  AppConfig config;
  config.homeUrl = "https://example.test/";
  config.sendReferer = true;
  ASSERT_TRUE(SaveAppConfig(config, Folder(dir)));
  EXPECT_EQ(ReadFileBytes(dir.path() / "tarnwick.ini"), FormatAppConfig(config));
  EXPECT_TRUE(SameConfig(LoadAppConfig(Folder(dir)), config));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_FALSE(SaveAppConfig(config, FromUtf8(dir.Slashed() + "missing")));
}

TEST(AppConfigFile, DaemonSectionIsReadAndAFileWithASecretIsTheOwnersAlone) {
  const AppConfig read = ParseAppConfig(
      "[rpc]\ndaemons = http://a:6800/jsonrpc , ,https://b.lan/jsonrpc\nsecret = s3;x\\;y\n"
      "dir = /home/me/Pictures=/srv/pictures\ninsecure = yes\nenabled = false\n");
  EXPECT_EQ(read.rpcDaemons,
            (std::vector<std::string>{"http://a:6800/jsonrpc", "https://b.lan/jsonrpc"}));
  EXPECT_EQ(read.rpcSecret, "s3;x;y");
  EXPECT_EQ(read.rpcDir, "/home/me/Pictures=/srv/pictures");
  EXPECT_TRUE(read.rpcInsecure);
  EXPECT_FALSE(read.rpcEnabled);
  EXPECT_TRUE(ParseAppConfig("").rpcEnabled);
  EXPECT_TRUE(SameConfig(ParseAppConfig(FormatAppConfig(read)), read));

  TempDir dir;
  for (const bool withSecret : {false, true}) {
    AppConfig config = read;
    config.rpcSecret = withSecret ? "s3" : "";
    ASSERT_TRUE(SaveAppConfig(config, Folder(dir)));
    struct stat info {};
    ASSERT_EQ(stat((dir.path() / "tarnwick.ini").c_str(), &info), 0);
    if (withSecret) {
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(SameConfig(LoadAppConfig(Folder(dir)), config));
  }
}

}  // namespace
}  // namespace tarnwick
