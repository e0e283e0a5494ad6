// Whole runs with the automatic rule set over a gallery of several pages built the way sites
// build them: the pictures a reader sees on each page, in page order, each picture once in the
// run, the page caps counted in pictures that are new to the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <string>
#include <vector>

#include "extract/rule_set.h"
#include "job/page_loop.h"
#include "job/run_job.h"
#include "net/network.h"
#include "tests/job/recording_observer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::RecordingObserver;
using test::TempDir;

// Page n of the gallery: four pictures of its own written four ways (a root-relative .JPG, a
// relative .jpeg, a lazy .webp behind a data: placeholder, a srcset whose largest entry is a
// .png), a thumbnail linked to its full-size picture, and on every page the site's logo, a
// script, a tracker and an address in script text.
std::string GalleryPage(int n) {
  const std::string p = std::to_string(n);
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Gallery</title>"
         "<script src=\"/static/app.js\"></script></head><body>"
         "<header><a href=\"/\"><img src=\"/static/logo.png\"></a></header>"
         "<img src=\"/photos/" +
         p +
         "-a.JPG\">"
         "<img src=\"" +
         p +
         "-b.jpeg\">"
         "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" data-src=\"/photos/" +
         p +
         "-c.webp\">"
         "<img src=\"/photos/" +
         p + "-d-small.jpg\" srcset=\"/photos/" + p + "-d-small.jpg 480w, /photos/" + p +
         "-d.png 1600w\">"
         "<a href=\"/photos/big/" +
         p + "-e.jpg\"><img src=\"/photos/thumbs/" + p +
         "-e.jpg\"></a>"
         "<img src=\"/t.gif?p=" +
         p +
         "\" width=\"1\" height=\"1\">"
         "<script>var later = \"/photos/" +
         p +
         "-z.jpg\";</script>"
         "</body></html>";
}

class AutomaticRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request_.network = &network_;
    request_.startFolder = FromUtf8(dir_.Slashed());
    request_.saveFolder = FromUtf8(dir_.Slashed());
    request_.listOnly = true;
    request_.rules = AutomaticRuleSet();
    request_.rules.range.rangeFrom = 1;
  }
  void TearDown() override { network_.CloseIdleConnections(); }

  JobResult Run(uint32_t pages) {
    request_.rules.range.pageUrl = FromUtf8(site_.Url("/g/(*).html"));
    request_.rules.range.rangeTo = pages;
    return RunJob(request_, observer_);
  }

  std::u16string Url(const std::string& path) const { return FromUtf8(site_.Url(path)); }

  HttpTestServer site_;
  NetworkSession network_;
  TempDir dir_;
  JobRequest request_;
  RecordingObserver observer_;
};

// Eight pages: the first is read on the job thread, the others ahead on the fetching threads;
// each adds its own five pictures and the logo comes once, from the first page.
TEST_F(AutomaticRunTest, AGalleryGivesEveryPictureAReaderSeesOnceInTheRun) {
  constexpr int kPages = 8;
  for (int n = 1; n <= kPages; ++n) {
    site_.Serve("/g/" + std::to_string(n) + ".html", GalleryPage(n));
  }
  const JobResult result = Run(kPages);
  std::vector<std::u16string> expected = {Url("/static/logo.png")};
  for (int n = 1; n <= kPages; ++n) {
    const std::string p = std::to_string(n);
    for (const std::string& path :
         {"/photos/" + p + "-a.JPG", "/g/" + p + "-b.jpeg", "/photos/" + p + "-c.webp",
          "/photos/" + p + "-d.png", "/photos/big/" + p + "-e.jpg"}) {
      expected.push_back(Url(path));
    }
  }
  EXPECT_EQ(result.Addresses(), expected);
  ASSERT_EQ(result.pages.size(), static_cast<size_t>(kPages));
  EXPECT_EQ(result.pages[0].pictures, 6u);
  for (size_t i = 1; i < result.pages.size(); ++i) {
    EXPECT_EQ(result.pages[i].pictures, 5u) << i;
  }
  EXPECT_EQ(result.albumName, u"Gallery");

  // A literal rule set keeps what each page lists, the logo of every page too.
  request_.rules = RuleSet{};
  request_.rules.kstart = kDefaultKstart;
  request_.rules.kend = kDefaultKend;
  request_.rules.range.rangeFrom = 1;
  const std::vector<std::u16string> literal = Run(kPages).Addresses();
  EXPECT_EQ(std::count(literal.begin(), literal.end(), Url("/static/logo.png")), kPages);
}

// A page adds at most its cap of pictures the run has not listed yet: the pictures it shares
// with earlier pages count for nothing, whether it was read ahead or not.
TEST_F(AutomaticRunTest, APageCapCountsOnlyPicturesNewToTheRun) {
  const auto page = [](const std::vector<std::string>& names) {
    std::string html = "<title>Caps</title>";
    for (const std::string& name : names) {
      html += "<img src=\"/i/" + name + ".jpg\">";
    }
    return html;
  };
  site_.Serve("/g/1.html", page({"a", "b", "c"}));
  site_.Serve("/g/2.html", page({"a", "b", "c", "d", "e"}));
  site_.Serve("/g/3.html", page({"a", "f"}));
  site_.Serve("/g/4.html", page({"b", "g", "h", "i", "j", "k"}));
  request_.config.maxPicturesPerPage = 3;
  const JobResult result = Run(4);
  std::vector<std::u16string> expected;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) {
    expected.push_back(Url(std::string("/i/") + name + ".jpg"));
  }
  EXPECT_EQ(result.Addresses(), expected);
  std::vector<size_t> added;
  for (const PageResult& taken : result.pages) {
    added.push_back(taken.pictures);
  }
  EXPECT_EQ(added, (std::vector<size_t>{3, 2, 1, 3}));
  const std::vector<std::u16string> texts = observer_.StatusHistory();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), PageCapText(3, Url("/g/4.html"))), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), PageCapText(3, Url("/g/2.html"))), 0);
}

// A page read ahead whose tree needs more than a page parsed ahead may hold is parsed again by
// the loop within the whole bound: its pictures after the first part are listed all the same,
// and it is not said to be cut.
TEST_F(AutomaticRunTest, ADensePageReadAheadIsParsedAgainWhole) {
  site_.Serve("/g/1.html", "<title>Dense</title><img src=\"/i/first.jpg\">");
  std::string dense = "<title>Dense</title>";
  while (dense.size() < (size_t{512} << 10)) {
    dense += "<p>x";
  }
  dense += "<img src=\"/i/late.jpg\">";
  site_.Serve("/g/2.html", dense);
  const JobResult result = Run(2);
  EXPECT_EQ(result.Addresses(),
            (std::vector<std::u16string>{Url("/i/first.jpg"), Url("/i/late.jpg")}));
  const std::vector<std::u16string> texts = observer_.StatusHistory();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), PageCutText(Url("/g/2.html"))), 0);
}

// The gallery of twenty pages found from its first one by the "next" links, with every picture
// a reader sees on them and the logo once; the last page's link leads back to a page taken
// already, and the run ends there.
TEST_F(AutomaticRunTest, FollowingNextLinksFindsTheWholeGalleryFromItsFirstPage) {
  constexpr int kPages = 20;
  for (int n = 1; n <= kPages; ++n) {
    std::string page = GalleryPage(n);
    const std::string next = n < kPages ? "p" + std::to_string(n + 1) + ".html" : "p1.html";
    // Written three ways, as sites do.
    const std::string link = n % 3 == 0   ? "<link rel=\"next\" href=\"" + next + "\">"
                             : n % 3 == 1 ? "<a class=\"nav\" href=\"" + next + "\"> 下一页 </a>"
                                          : "<a rel=\"next\" href=\"" + next + "\">2</a>";
    page.insert(page.find("</body>"), link);
    site_.Serve("/g/p" + std::to_string(n) + ".html", page);
  }
  request_.rules.range.pageUrl = FromUtf8(site_.Url("/g/p1.html"));
  request_.rules.range.rangeTo = 1;
  request_.followNext = 100;
  JobResult result = RunJob(request_, observer_);
  ASSERT_EQ(result.pages.size(), static_cast<size_t>(kPages));
  for (int n = 1; n <= kPages; ++n) {
    EXPECT_EQ(result.pages[static_cast<size_t>(n - 1)].address,
              Url("/g/p" + std::to_string(n) + ".html"));
  }
  EXPECT_EQ(result.Addresses().size(), static_cast<size_t>(kPages * 5 + 1));
  for (int n = 1; n <= kPages; ++n) {
    EXPECT_EQ(site_.RequestCount("/g/p" + std::to_string(n) + ".html"), 1u) << n;
  }

  // At most N pages more; a link to another host (the same server under another name) is not
  // followed.
  request_.followNext = 3;
  result = RunJob(request_, observer_);
  EXPECT_EQ(result.pages.size(), 4u);
  site_.Serve("/g/away.html", "<title>Away</title><a href=\"" +
                                  site_.Url("/g/p2.html", "localhost") + "\">Next</a>");
  request_.rules.range.pageUrl = FromUtf8(site_.Url("/g/away.html"));
  result = RunJob(request_, observer_);
  EXPECT_EQ(result.pages.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
