/*
 * Runs ExtractPage on small pages and compares both results: the picture addresses in page order
 * and the album name. The album string is the state carried between pages: empty on entry, it
 * makes the call take a name from the title or the page address and start the search after the
 * title; already set, it is kept and the whole text is searched. A RuleSet supplies the keywords,
 * bounds, filters and replacements, and the resolver turns each found text into an address before
 * the filters see it. The last test checks the same results against StepByStep, which composes
 * them from the toolkit functions.
 */
#include "extract/link_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using Addresses = std::vector<std::u16string>;

// Sets just the two search keywords. Filters, bounds and replacements keep the RuleSet defaults,
// so a case states only what it changes.
RuleSet DefaultRule() {
  RuleSet rule;
  rule.kstart = kDefaultKstart;
  rule.kend = kDefaultKend;
  return rule;
}

constexpr char16_t kPage[] = u"http://h/p/index.html";

TEST(ExtractPageTest, AddressesInPageOrder) {
  struct Case {
    const char* name;
    std::u16string text;
    // Applied to a fresh default rule for each case, so no setting leaks into the next one.
    std::function<void(RuleSet&)> adjust;
    Addresses addresses;
  };
  const auto none = [](RuleSet&) {};
  const Case cases[] = {
      {"relative then absolute",
       u"<title>t</title><img src=\"a.jpg\"><img src=\"http://x/b.png\">",
       none,
       {u"http://h/p/a.jpg", u"http://x/b.png"}},
      {"leading slash joins the page folder",
       u"<title>t</title><img src=\"/img/d.jpg\">",
       none,
       {u"http://h/p/img/d.jpg"}},
      {"last kstart without kend gives the folder",
       u"<title>t</title><img src=\"a.jpg\"><img src=\"no-quote>",
       none,
       {u"http://h/p/a.jpg", u"http://h/p/"}},
      {"filters drop the folder address too",
       u"<title>t</title><img src=\"a.jpg\"><img src=\"no-quote>",
       [](RuleSet& r) { r.kinclude = u".jpg"; },
       {u"http://h/p/a.jpg"}},
      {"include is case-sensitive",
       u"<title>t</title>src=\"a.JPG\" src=\"b.jpg\"",
       [](RuleSet& r) { r.kinclude = u".jpg"; },
       {u"http://h/p/b.jpg"}},
      {"exclude drops",
       u"<title>t</title>src=\"a_thumb.jpg\" src=\"b.jpg\"",
       [](RuleSet& r) { r.kexclude = u"_thumb"; },
       {u"http://h/p/b.jpg"}},
      {"include and exclude both",
       u"<title>t</title>src=\"a.jpg\" src=\"b.jpg\" src=\"c.png\"",
       [](RuleSet& r) {
         // a.jpg passes both filters, b.jpg contains "b." and is excluded, and c.png lacks ".jpg".
         r.kinclude = u".jpg";
         r.kexclude = u"b.";
       },
       {u"http://h/p/a.jpg"}},
      {"replacement applies after the filters",
       u"<title>t</title>src=\"/small/a.jpg\"",
       [](RuleSet& r) {
         r.kold = u"/small/";
         r.knew = u"/big/";
       },
       {u"http://h/p/big/a.jpg"}},
      {"filters test the address before the replacement",
       u"<title>t</title>src=\"/small/a.jpg\"",
       [](RuleSet& r) {
         r.kold = u"/small/";
         r.knew = u"/big/";
         r.kinclude = u"/big/";
       },
       {}},
      {"filters test the absolute address",
       u"<title>t</title>src=\"a.jpg\"",
       [](RuleSet& r) { r.kinclude = u"http://h/p/"; },
       {u"http://h/p/a.jpg"}},
      {"pairwise replacement",
       u"<title>t</title>src=\"s/a.jpg\"",
       [](RuleSet& r) {
         // Alternatives pair up by position: "s/" becomes "l/" and ".jpg" becomes ".png", both
         // within the one address.
         r.kold = u"s/|.jpg";
         r.knew = u"l/|.png";
       },
       {u"http://h/p/l/a.png"}},
      {"duplicates stay",
       u"<title>t</title>src=\"a.jpg\" src=\"a.jpg\"",
       none,
       {u"http://h/p/a.jpg", u"http://h/p/a.jpg"}},
      {"no match gives nothing", u"<title>t</title><p>no pictures</p>", none, {}},
      {"own keywords, searched case-sensitively",
       u"<title>t</title>[IMG]x.gif[/IMG] [img]y.gif[/img]",
       [](RuleSet& r) {
         r.kstart = u"[img]";
         r.kend = u"[/img]";
       },
       {u"http://h/p/y.gif"}},
      {"html start and end bound the search",
       u"<title>t</title>src=\"0.jpg\"<main>src=\"1.jpg\"</main>src=\"2.jpg\"",
       [](RuleSet& r) {
         // 0.jpg lies before the start mark and 2.jpg after the end mark, which leaves 1.jpg.
         r.htmlstart = u"<main>";
         r.htmlend = u"</main>";
       },
       {u"http://h/p/1.jpg"}},
      {"html end before html start no longer counts",
       u"<title>t</title></main>src=\"0.jpg\"<main>src=\"1.jpg\"src=\"2.jpg\"",
       [](RuleSet& r) {
         // The start cut comes first and removes the early end mark with it. The later search for
         // the end finds none, so the text runs on to its end and both pictures count.
         r.htmlstart = u"<main>";
         r.htmlend = u"</main>";
       },
       {u"http://h/p/1.jpg", u"http://h/p/2.jpg"}},
      {"missing html start leaves the whole text",
       u"<title>t</title>src=\"0.jpg\"<end>src=\"1.jpg\"",
       [](RuleSet& r) {
         // A start mark that is not found cuts nothing, but the end mark still applies and takes
         // 1.jpg away.
         r.htmlstart = u"<main>";
         r.htmlend = u"<end>";
       },
       {u"http://h/p/0.jpg"}},
      {"include alternatives: any of them keeps",
       u"<title>t</title>src=\"a.JPG\" src=\"b.gif\" src=\"c.png\" src=\"d.jpeg\"",
       [](RuleSet& r) { r.kinclude = u".jpg|.JPG|.png"; },
       {u"http://h/p/a.JPG", u"http://h/p/c.png"}},
      {"exclude alternatives: any of them drops",
       u"<title>t</title>src=\"data:image/gif;base64,R0\" src=\"a_thumb.jpg\" src=\"b.jpg\"",
       [](RuleSet& r) { r.kexclude = u"_thumb|data:"; },
       {u"http://h/p/b.jpg"}},
      {"empty alternatives count for nothing",
       u"<title>t</title>src=\"a.jpg\" src=\"b.png\"",
       [](RuleSet& r) {
         // Any address contains the empty text, so an empty alternative that counted would make
         // the include keep a.jpg and the exclude drop everything.
         r.kinclude = u"|.png|";
         r.kexclude = u"||";
       },
       {u"http://h/p/b.png"}},
      {"bars only filter nothing",
       u"<title>t</title>src=\"a.jpg\" src=\"b|c.png\"",
       [](RuleSet& r) {
         // The bar is purely a separator here. Taken literally, the include would drop a.jpg and
         // the exclude would drop b|c.png.
         r.kinclude = u"|";
         r.kexclude = u"|";
       },
       {u"http://h/p/a.jpg", u"http://h/p/b|c.png"}},
      {"pictures before the title are not found on the first page",
       u"src=\"before.jpg\"<title>t</title>src=\"after.jpg\"",
       none,
       {u"http://h/p/after.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleSet rule = DefaultRule();
    c.adjust(rule);
    std::u16string text = c.text;
    // An empty album marks the first page, which is what makes the title step run.
    std::u16string album;
    EXPECT_EQ(ExtractPage(kPage, text, rule, album, &ResolveAddress), c.addresses);
    EXPECT_EQ(album, u"t");
  }
}

// The resolver handed in makes the addresses; the filters see what it made.
TEST(ExtractPageTest, AddressesComeFromTheGivenResolver) {
  const AddressResolver marked = [](std::u16string_view page, std::u16string_view address) {
    return u"[" + std::u16string(page) + u"]" + std::u16string(address);
  };
  RuleSet rule = DefaultRule();
  // This text occurs only in what the resolver adds, so an address made in another way would be
  // filtered out. The replacement then turns the same prefix into "R:", which shows that it too
  // works on the resolved address.
  rule.kinclude = u"[http://h/p/index.html]";
  rule.kold = u"[http://h/p/index.html]";
  rule.knew = u"R:";
  std::u16string text = u"<title>t</title>src=\"/a.jpg\" src=\"//b.jpg\"";
  std::u16string album;
  EXPECT_EQ(ExtractPage(kPage, text, rule, album, marked), (Addresses{u"R:/a.jpg", u"R://b.jpg"}));
}

TEST(ExtractPageTest, AlbumNameFromFirstPage) {
  struct Case {
    const char* name;
    std::u16string page;
    std::u16string text;
    std::u16string album;
  };
  const Case cases[] = {
      {"cleaned title", kPage, u"<title>  My&amp;Album: 1/2.  </title>", u"My&Album 12"},
      {"title of one entity", kPage, u"<title>&amp;</title>", u"&"},
      {"first title wins", kPage, u"<title>one</title><title>two</title>", u"one"},
      {"no title", u"http://h/p/01.html", u"<img src=\"a.jpg\">", u"http___h_p_01.html"},
      {"title in capitals is not found", u"http://h/p/01.html", u"<TITLE>Big</TITLE>",
       u"http___h_p_01.html"},
      {"title that cleans to empty", u"http://h/p/01.html", u"<title>...</title>",
       u"http___h_p_01.html"},
      {"unclosed title", u"http://h/p/01.html", u"<title>never closed", u"http___h_p_01.html"},
      {"address dots trimmed by the cleaning", u"http://h/p/.", u"", u"http___h_p_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = c.text;
    std::u16string album;
    ExtractPage(c.page, text, DefaultRule(), album, &ResolveAddress);
    EXPECT_EQ(album, c.album);
  }
}

TEST(ExtractPageTest, AddressThatCleansToNothingFallsBackToTimeStamp) {
  std::u16string text;
  std::u16string album;
  ExtractPage(u"...", text, DefaultRule(), album, &ResolveAddress);
  // Stops the test on a wrong length, because the digit check below would pass for an empty name.
  // The digits themselves cannot be known beforehand.
  ASSERT_EQ(album.size(), 14u);
  EXPECT_TRUE(std::all_of(album.begin(), album.end(), [](char16_t c) {
    return c >= u'0' && c <= u'9';
  })) << ToUtf8(album);
}

TEST(ExtractPageTest, LaterPagesKeepAlbumAndSearchWholeText) {
  const RuleSet rule = DefaultRule();
  std::u16string album;

  // 0.jpg stands before the title, so the first page does not yield it.
  std::u16string first = u"src=\"0.jpg\"<title>First</title>src=\"1.jpg\"";
  EXPECT_EQ(ExtractPage(kPage, first, rule, album, &ResolveAddress),
            Addresses{u"http://h/p/1.jpg"});
  EXPECT_EQ(album, u"First");

  std::u16string second = u"src=\"2.jpg\"<title>Second</title>src=\"3.jpg\"";
  EXPECT_EQ(ExtractPage(u"http://h/q/2.html", second, rule, album, &ResolveAddress),
            (Addresses{u"http://h/q/2.jpg", u"http://h/q/3.jpg"}));
  EXPECT_EQ(album, u"First");
  EXPECT_EQ(second, u"src=\"2.jpg\"<title>Second</title>src=\"3.jpg\"");
}

TEST(ExtractPageTest, AlbumNameSetEvenWithoutPictures) {
  std::u16string text = u"<html><title>Only text</title><p>none</p></html>";
  std::u16string album;
  EXPECT_TRUE(ExtractPage(kPage, text, DefaultRule(), album, &ResolveAddress).empty());
  EXPECT_EQ(album, u"Only text");
}

// The steps written out with the toolkit: split, cut at kend, resolve, filter, replace.
Addresses StepByStep(std::u16string_view page, std::u16string text, const RuleSet& rule) {
  // Cut at the start before the end: in the other order, an end mark ahead of the start would
  // remove the part wanted.
  CutAfter(text, rule.htmlstart.empty() ? u"" : rule.htmlstart);
  if (!rule.htmlend.empty()) {
    CutBefore(text, rule.htmlend);
  }
  const std::vector<std::u16string> pieces = SplitByKeyword(text, rule.kstart);
  Addresses out;
  // Piece 0 is the text ahead of the first kstart and holds no address, so counting begins at 1.
  for (size_t i = 1; i < pieces.size(); ++i) {
    // A piece without kend gives an empty address, which resolves to the page's folder.
    const size_t end = pieces[i].find(rule.kend);
    std::u16string address =
        ResolveAddress(page, end == std::u16string::npos ? u"" : pieces[i].substr(0, end));
    // Each filter is searched for as one whole text, without splitting at bars, so rules with
    // several alternatives cannot be compared through this helper.
    if ((!rule.kinclude.empty() && address.find(rule.kinclude) == std::u16string::npos) ||
        (!rule.kexclude.empty() && address.find(rule.kexclude) != std::u16string::npos)) {
      continue;
    }
    // Comes after the filters, so that they judge the address as resolved.
    ReplaceAlternatives(address, rule.kold, rule.knew);
    out.push_back(address);
  }
  return out;
}

TEST(ExtractPageTest, SameAsTheStepsWrittenOut) {
  struct Case {
    std::u16string text;
    std::u16string kstart;
    std::u16string kend;
    std::u16string kold;
    std::u16string knew;
  };
  const std::u16string longGap(40, u'.');
  const Case cases[] = {
      {u"aaaaaXaaX", u"aa", u"X", u"", u""},  // keys next to each other, non-overlapping
      {u"[a]" + longGap + u"[b]" + longGap + u"[", u"[", u"]", u"", u""},
      {longGap + u"src=\"1.jpg\"src=\"src=\"2.jpg\"" + longGap + u"src=\"", u"src=\"", u"\"",
       u"1|2", u"one|two"},
      {u"<i>x</i><i>y", u"<i>", u"</i>", u"x|y|z", u"X|Y"},
      {u"kend first\" then src=\"a\"", u"src=\"", u"\"", u"", u""},
      {u"", u"src=\"", u"\"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    RuleSet rule = DefaultRule();
    rule.kstart = c.kstart;
    rule.kend = c.kend;
    rule.kold = c.kold;
    rule.knew = c.knew;
    std::u16string text = c.text;
    std::u16string album = u"set";  // no title step, so the whole text is searched
    // The helper starts from c.text, since text has already been through ExtractPage.
    EXPECT_EQ(ExtractPage(kPage, text, rule, album, &ResolveAddress),
              StepByStep(kPage, c.text, rule));
  }
}

}  // namespace
}  // namespace tarnwick
