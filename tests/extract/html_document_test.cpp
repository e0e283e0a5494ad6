// The HTML parser behind HtmlDocument: the tree a browser builds, walked in tree order, and the
// bounds on what a page may make it hold.
#include "extract/html_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The tag and "src" of every <img>, and the tags entered, in walk order.
class Recorder : public HtmlVisitor {
 public:
  bool Enter(const HtmlElement& element) override {
    ++entered;
    if (element.Tag() == HtmlTag::kImg) {
      sources.emplace_back(element.Attribute("src"));
    }
    return true;
  }
  void Leave(const HtmlElement&) override { ++left; }

  int entered = 0;
  int left = 0;
  std::vector<std::string> sources;
};

std::vector<std::string> Sources(const std::string& page, const HtmlLimits& limits = {}) {
  const HtmlDocument document(page, limits);
  Recorder recorder;
  document.Walk(recorder);
  EXPECT_EQ(recorder.entered, recorder.left);
  return recorder.sources;
}

TEST(HtmlDocumentTest, ReadsTheTreeABrowserBuilds) {
  struct Case {
    const char* page;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      // Quotes of either kind, none, any letter case; character references decoded.
      {"<IMG SRC=a.jpg><img src='b.jpg'><img src=\"c.jpg?x=1&amp;y=2\">",
       {"a.jpg", "b.jpg", "c.jpg?x=1&y=2"}},
      // Comments, scripts, styles, templates, textareas and titles hold no elements.
      {"<!-- <img src=c.jpg> --><script>'<img src=s.jpg>'</script><style>x{}</style>"
       "<template><img src=t.jpg></template><textarea><img src=x.jpg></textarea>"
       "<title><img src=y.jpg></title><img src=real.jpg>",
       {"real.jpg"}},
      // The first of two same attributes counts; misnested and unclosed tags are mended.
      {"<img src=1.jpg src=2.jpg><p><b><img src=3.jpg></p></b><table><img src=4.jpg></table>",
       {"1.jpg", "3.jpg", "4.jpg"}},
      // <image> is an <img>; an <img> ends an <svg>.
      {"<image src=i.jpg><svg><img src=after-svg.jpg></svg>", {"i.jpg", "after-svg.jpg"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sources(c.page), c.sources) << c.page;
  }
}

TEST(HtmlDocumentTest, NavigatesElementsOnly) {
  const HtmlDocument document("<div>text<a></a> <!--c--><img src=x><b></b></div>");
  class Finder : public HtmlVisitor {
   public:
    bool Enter(const HtmlElement& element) override {
      if (element.Tag() == HtmlTag::kImg) {
        img = element;
      }
      return true;
    }
    HtmlElement img;
  } finder;
  document.Walk(finder);
  ASSERT_TRUE(finder.img.Valid());
  EXPECT_EQ(finder.img.PreviousSibling().Tag(), HtmlTag::kA);
  EXPECT_EQ(finder.img.NextSibling().Tag(), HtmlTag::kOther);
  EXPECT_FALSE(finder.img.NextSibling().NextSibling().Valid());
  EXPECT_EQ(finder.img.Parent().FirstChild().Tag(), HtmlTag::kA);
  EXPECT_FALSE(finder.img.FirstChild().Valid());
  EXPECT_EQ(finder.img.SourceOffset(), std::string("<div>text<a></a> <!--c-->").size());
}

// Two hundred thousand nested elements are parsed, walked and freed without running out of stack.
TEST(HtmlDocumentTest, DeepNestingNeedsNoRecursion) {
  std::string page;
  for (int i = 0; i < 200000; ++i) {
    page += "<span>";
  }
  page += "<img src=deep.jpg>";
  EXPECT_EQ(Sources(page), std::vector<std::string>{"deep.jpg"});
}

TEST(HtmlDocumentTest, APageIsParsedOnlyAsFarAsItsBoundsAllow) {
  // Longer than the input bound: cut at a character boundary (here inside "图").
  {
    const std::string page = "<img src=a.jpg><p>\xE5\x9B\xBE</p><img src=b.jpg>";
    HtmlLimits limits;
    limits.maxInputBytes = page.find('\xE5') + 2;
    const HtmlDocument document(page, limits);
    EXPECT_TRUE(document.Cut());
    EXPECT_EQ(document.ParsedBytes(), page.find('\xE5'));
    Recorder recorder;
    document.Walk(recorder);
    EXPECT_EQ(recorder.sources, std::vector<std::string>{"a.jpg"});
  }
  // Tags that make many nodes from a few bytes: parsed again shorter until the tree fits, and
  // the parser never holds more than its bound.
  {
    std::string page = "<img src=first.jpg>";
    while (page.size() < (size_t{1} << 20)) {
      page += "<b x=1><i>";
    }
    page += "<img src=last.jpg>";
    HtmlLimits limits;
    limits.maxTreeBytes = size_t{4} << 20;
    const HtmlDocument document(page, limits);
    EXPECT_TRUE(document.Cut());
    EXPECT_LT(document.ParsedBytes(), page.size());
    EXPECT_GT(document.ParsedBytes(), 0u);
    EXPECT_LE(document.PeakTreeBytes(), limits.maxTreeBytes);
    Recorder recorder;
    document.Walk(recorder);
    EXPECT_EQ(recorder.sources, std::vector<std::string>{"first.jpg"});
  }
  // A bound too small for any of it: an empty document.
  {
    HtmlLimits limits;
    limits.maxTreeBytes = 64;
    const HtmlDocument document("<img src=a.jpg>", limits);
    EXPECT_TRUE(document.Cut());
    EXPECT_FALSE(document.Root().Valid());
    EXPECT_TRUE(Sources("<img src=a.jpg>", limits).empty());
  }
  // Within both bounds: whole.
  {
    const HtmlDocument document("<img src=a.jpg>");
    EXPECT_FALSE(document.Cut());
    EXPECT_EQ(document.ParsedBytes(), 15u);
  }
}

}  // namespace
}  // namespace tarnwick
