// The command line's parts that need no run: the nearest option to a typo, the worst exit
// status, the language of a locale, filling a translated format, and the progress line.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/messages.h"
#include "cli/progress_meter.h"

namespace tarnwick {
namespace {

TEST(NearestOptionTest, NamesTheOptionATypoMeant) {
  const std::vector<std::string> names{
      "--from",          "--to",   "--type",      "--kstart",   "--kend",
      "--json",          "--save", "--save-type", "--progress", "--fix-format",
      "--no-fix-format", "-v",     "-q",          "--print"};
  const struct {
    const char* typed;
    const char* nearest;
  } cases[] = {
      {"--frm", "--from"},                    // a letter left out
      {"--fromm", "--from"},                  // one too many
      {"--kstrat", "--kstart"},               // two letters swapped
      {"--jsno", "--json"},                   //
      {"--tpye=x", "--type"},                 // the value after "=" is no part of the name
      {"--no-fix-formt", "--no-fix-format"},  //
      {"--progr", "--progress"},              // the start of one option only
      {"--sav", "--save"},                    // nearer to one than the other starts
      {"--zzzzzzzz", ""},                     // nothing near
      {"--tx", "--to"},                       //
      {"-x", ""},                             // one-letter options are never guessed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NearestOption(c.typed, names), c.nearest) << c.typed;
  }
}

TEST(WorseExitTest, StoppedThenErrorThenSomeFailedThenNothingThenDone) {
  const int order[] = {kExitDone,   kExitNothing, kExitSomeFailed,
                       kExitFailed, kExitUsage,   kExitStopped};
  for (size_t i = 0; i < std::size(order); ++i) {
    for (size_t j = 0; j < std::size(order); ++j) {
      EXPECT_EQ(WorseExit(order[i], order[j]), order[std::max(i, j)]) << i << " " << j;
    }
  }
}

TEST(MessageLanguageTest, ChineseForChineseOrNoLanguageElseEnglish) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    MessageLanguage language;
  } cases[] = {
      {nullptr, nullptr, nullptr, MessageLanguage::kChinese},
      {"", "", "", MessageLanguage::kChinese},
      {nullptr, nullptr, "C", MessageLanguage::kChinese},
      {nullptr, nullptr, "POSIX", MessageLanguage::kChinese},
      {nullptr, nullptr, "C.UTF-8", MessageLanguage::kChinese},
      {nullptr, nullptr, "zh_CN.UTF-8", MessageLanguage::kChinese},
      {nullptr, nullptr, "zh_TW", MessageLanguage::kChinese},
      {nullptr, nullptr, "en_US.UTF-8", MessageLanguage::kEnglish},
      {nullptr, nullptr, "fr_FR.UTF-8", MessageLanguage::kEnglish},
      {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", MessageLanguage::kChinese},  // LC_MESSAGES first
      {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", MessageLanguage::kEnglish},  // LC_ALL first
      {"", "en_GB.UTF-8", "zh_CN.UTF-8", MessageLanguage::kEnglish},  // an empty one is unset
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseMessageLanguage(c.lcAll, c.lcMessages, c.lang), c.language)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(FillFormatTest, FillsInOrderOrByNumber) {
  EXPECT_EQ(FillFormat("%s/%s pictures", {"3", "10"}), "3/10 pictures");
  EXPECT_EQ(FillFormat("%2$s has %1$s lines", {"3", "c.txt"}), "c.txt has 3 lines");
  EXPECT_EQ(FillFormat("100%% of %s", {"x"}), "100% of x");
  EXPECT_EQ(FillFormat("%s and %s", {"one"}), "one and ");  // a missing part is left empty
  EXPECT_EQ(FillFormat("%d stays", {"x"}), "%d stays");
  EXPECT_EQ(FillFormat("ends in %", {}), "ends in %");
}

TEST(ProgressTextTest, SizesAndDurations) {
  EXPECT_EQ(SizeText(0), "0 B");
  EXPECT_EQ(SizeText(1023), "1023 B");
  EXPECT_EQ(SizeText(1024), "1.0 KB");
  EXPECT_EQ(SizeText(1536), "1.5 KB");
  EXPECT_EQ(SizeText(5u << 20), "5.0 MB");
  EXPECT_EQ(SizeText(uint64_t{3} << 30), "3.0 GB");
  EXPECT_EQ(ClockText(5), "0:05");
  EXPECT_EQ(ClockText(760), "12:40");
  EXPECT_EQ(ClockText(3723), "1:02:03");
  EXPECT_EQ(ClockText(-1), "0:00");
}

// The line from the job's events: the page phase, then pictures, bytes, speed over the last
// seconds and the time left by the pictures' pace.
TEST(ProgressMeterTest, LineOfEachPhase) {
  using std::chrono::milliseconds;
  ProgressMeter meter;
  const ProgressMeter::Clock::time_point t0{};
  EXPECT_TRUE(meter.Empty());
  EXPECT_EQ(meter.Line(t0), "");
  meter.PageTaken(3, 10, u"http://h/3.html");
  EXPECT_EQ(meter.Line(t0), "网页 3/10  http://h/3.html");

  meter.DownloadStarted(4, t0);
  EXPECT_EQ(meter.Line(t0), "图片 0/4  0 B");
  meter.PictureBytes(0, 512, t0 + milliseconds(1000));
  meter.PictureBytes(1, 512, t0 + milliseconds(1000));
  EXPECT_EQ(meter.Line(t0 + milliseconds(1000)), "图片 0/4  1.0 KB  1.0 KB/s");
  meter.PictureEnded(0, PictureEnd{PictureState::kSaved, u"", u"/a/1.jpg", 1024},
                     t0 + milliseconds(2000));
  // 1536 bytes in 2 s; one picture in 2 s leaves three for 6 s.
  EXPECT_EQ(meter.Line(t0 + milliseconds(2000)), "图片 1/4  1.5 KB  768 B/s  剩余 0:06");
  meter.PictureEnded(1, PictureEnd{PictureState::kFailed, u"x", u"/a/2.jpg", 0},
                     t0 + milliseconds(2000));
  EXPECT_EQ(meter.Bytes(), 1024u);  // a failed picture's bytes are not kept
  EXPECT_EQ(meter.Line(t0 + milliseconds(2000)), "图片 2/4  失败 1  1.0 KB  512 B/s  剩余 0:02");
  EXPECT_FALSE(meter.Complete());
  for (size_t i = 2; i < 4; ++i) {
    meter.PictureEnded(i, PictureEnd{PictureState::kSaved, u"", u"", 1024},
                       t0 + milliseconds(3000));
  }
  EXPECT_TRUE(meter.Complete());
  // The speed is of the last 3 s or so; no time is left.
  EXPECT_EQ(meter.Line(t0 + milliseconds(3000)), "图片 4/4  失败 1  3.0 KB  1.0 KB/s");
}

// While the pictures download as the pages are read, the line tells both, and no time left
// (the total still grows); on the last page, and once the listing has ended, the pictures'.
TEST(ProgressMeterTest, LineWhilePagesAndPicturesRun) {
  using std::chrono::milliseconds;
  ProgressMeter meter;
  const ProgressMeter::Clock::time_point t0{};
  meter.PageTaken(1, 3, u"http://h/1.html");
  meter.DownloadStarted(2, t0);
  meter.DownloadTotal(2, false);
  EXPECT_EQ(meter.Line(t0), "网页 1/3  图片 0/2  0 B");
  meter.PictureEnded(0, PictureEnd{PictureState::kSaved, u"", u"/a/1.jpg", 1024},
                     t0 + milliseconds(1000));
  meter.PageTaken(2, 3, u"http://h/2.html");
  meter.DownloadTotal(4, false);
  EXPECT_EQ(meter.Line(t0 + milliseconds(1000)), "网页 2/3  图片 1/4  1.0 KB  1.0 KB/s");
  meter.PageTaken(3, 3, u"http://h/3.html");
  EXPECT_EQ(meter.Line(t0 + milliseconds(1000)), "图片 1/4  1.0 KB  1.0 KB/s");
  meter.DownloadTotal(5, true);
  EXPECT_EQ(meter.Line(t0 + milliseconds(1000)), "图片 1/5  1.0 KB  1.0 KB/s  剩余 0:04");
}

}  // namespace
}  // namespace tarnwick
