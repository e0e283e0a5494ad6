// The two previews of the main window, rebuilt from its controls as a run would read them.

#include "window/previews.h"

#include <gtest/gtest.h>

#include <string>

#include "extract/rule_set.h"
#include "text/unicode.h"
#include "window/control_ids.h"
#include "window/window_ops.h"

namespace tarnwick {
namespace {

void SetRange(MemoryWindow& window, std::u16string url, std::u16string from, std::u16string to,
              std::u16string width) {
  window.SetText(ctl::kPageUrl, url);
  window.SetText(ctl::kRangeFrom, from);
  window.SetText(ctl::kRangeTo, to);
  window.SetText(ctl::kWildcardWidth, width);
}

TEST(RefreshRangePreviewTest, Preview) {
  const std::u16string warning = u"网址不对，应该以下格式：\r\nhttp://***********";
  struct Case {
    std::u16string url;
    std::u16string from;
    std::u16string to;
    std::u16string width;
    std::u16string preview;
  };
  const Case cases[] = {
      {u"http://h/(*).html", u"1", u"10", u"2", u"http://h/01.html\r\n......\r\nhttp://h/10.html"},
      // A range that starts above its end shows its start first (the run refuses it).
      {u"http://h/(*).html", u"5", u"1", u"0", u"http://h/5.html\r\n......\r\nhttp://h/1.html"},
      {u"http://h/(*)/(*)", u"1", u"2", u"3", u"http://h/001/001\r\n......\r\nhttp://h/002/002"},
      {u"http://h/(*)", u"", u"x", u"", u"http://h/0\r\n......\r\nhttp://h/0"},
      {u"http://h/(*)", u"1", u"2", u"260",  // the run's width: the low 8 bits, 4
       u"http://h/0001\r\n......\r\nhttp://h/0002"},
      {u"http://h/index.html", u"5", u"1", u"2", u"http://h/index.html"},
      {u"https://h/a", u"", u"", u"", u"https://h/a"},
      // The test is "http" in lower case at the start, no more: capitals warn (the run takes
      // them all the same), another word after "http" does not.
      {u"HTTP://h/(*).html", u"1", u"2", u"1", warning},
      {u"hTtPs://h/", u"", u"", u"", warning},
      {u"httpfoo://h/", u"1", u"2", u"1", u"httpfoo://h/"},
      {u"http:/h/", u"1", u"2", u"1", u"http:/h/"},
      {u" http://h/", u"1", u"2", u"1", warning},
      {u"", u"", u"", u"", warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.url) + " " + ToUtf8(c.from) + ".." + ToUtf8(c.to) + " w" +
                 ToUtf8(c.width));
    MemoryWindow window;
    SetRange(window, c.url, c.from, c.to, c.width);
    RefreshRangePreview(window);
    EXPECT_EQ(window.GetText(ctl::kRangePreview), c.preview);
    EXPECT_EQ(window.History(ctl::kRangePreview).size(), 1u);
  }
}

TEST(RefreshFilterPreviewTest, Preview) {
  struct Case {
    std::u16string kstart;
    std::u16string kend;
    std::u16string kinclude;
    std::u16string kexclude;
    std::u16string preview;
  };
  const Case cases[] = {
      {u"src=\"", u"\"", u"", u"", u"将要被下载的网址格式：src=\"http://**********************\""},
      {u"src=\"", u"\"", u".jpg", u"",
       u"将要被下载的网址格式：src=\"http://***********.jpg***********\""},
      {u"<a ", u" >", u"big", u"thumb",
       u"将要被下载的网址格式：<a http://***********big*********** >\r\n"
       u"将要被过滤的网址格式：<a http://***********thumb*********** >"},
      {u"", u"", u"", u"x",
       u"将要被下载的网址格式：http://**********************\r\n"
       u"将要被过滤的网址格式：http://***********x***********"},
      {u"href=\"", u"\"", u".jpg|.JPG||", u"|_thumb|data:",
       u"将要被下载的网址格式：href=\"http://***********.jpg 或 .JPG***********\"\r\n"
       u"将要被过滤的网址格式：href=\"http://***********_thumb 或 data:***********\""},
      {u"src=\"", u"\"", u"|", u"||",  // bars only: no filter, as in the run
       u"将要被下载的网址格式：src=\"http://**********************\""},
      // The automatic rule set: whole addresses, no keyword around them.
      {kAutomaticKeywordShown, kAutomaticKeywordShown, u".jpg", u"logo",
       u"将要被下载的网址格式：http://***********.jpg***********\r\n"
       u"将要被过滤的网址格式：http://***********logo***********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.preview));
    MemoryWindow window;
    window.SetText(ctl::kStart, c.kstart);
    window.SetText(ctl::kEnd, c.kend);
    window.SetText(ctl::kInclude, c.kinclude);
    window.SetText(ctl::kExclude, c.kexclude);
    window.SetText(ctl::kOld, u"old");
    window.SetText(ctl::kHtmlStart, u"<body>");
    RefreshFilterPreview(window);
    EXPECT_EQ(window.GetText(ctl::kFilterPreview), c.preview);
  }
}

}  // namespace
}  // namespace tarnwick
