// The picture finder's choices on small pages, the rule set's filters on top of it, and the
// page's base. The pages of whole sites are in tests/job/picture_finder_fixtures_test.cpp.
#include "extract/picture_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/unicode.h"

namespace tarnwick {
namespace {

// Resolution for these tests: an address with a scheme as it is, any other joined to the base.
std::u16string Join(std::u16string_view base, std::u16string_view address) {
  if (address.find(u':') != std::u16string_view::npos) {
    return std::u16string(address);
  }
  return std::u16string(base) + std::u16string(address);
}

constexpr char16_t kPage[] = u"http://h/";

std::vector<std::string> Find(const std::string& page, const RuleSet& rule = {},
                              size_t maxAddresses = static_cast<size_t>(-1)) {
  std::u16string album = u"known";
  std::vector<std::string> out;
  for (const std::u16string& address :
       FindPagePictures(kPage, FromUtf8(page), rule, album, &Join, maxAddresses).addresses) {
    out.push_back(ToUtf8(address));
  }
  return out;
}

struct Case {
  const char* page;
  std::vector<std::string> expected;
};

TEST(PictureFinderTest, ChoosesThePictureAReaderSees) {
  const Case cases[] = {
      // srcset: the largest width; else the largest density; else the last; a tie goes to
      // the later candidate; commas inside an address and after the last candidate.
      {"<img src=s.jpg srcset='a.jpg 300w, b.jpg 1200w, c.jpg 800w'>", {"http://h/b.jpg"}},
      {"<img src=s.jpg srcset='a.jpg 2x, b.jpg 1.5x'>", {"http://h/a.jpg"}},
      {"<img srcset='a.jpg, b.jpg'>", {"http://h/b.jpg"}},
      {"<img src=s.jpg srcset='s.jpg 1x'>", {"http://h/s.jpg"}},
      {"<img srcset='c/w_300,h_200/a.jpg 300w,c/w_900,h_600/a.jpg 900w,,'>",
       {"http://h/c/w_900,h_600/a.jpg"}},
      {"<img srcset='a.jpg 100w (junk, more), b.jpg 50w'>", {"http://h/a.jpg"}},
      {"<img srcset='data:image/gif;base64,R0l 900w, real.jpg 300w'>", {"http://h/real.jpg"}},
      // Lazy attributes take the place of src and srcset.
      {"<img src=ph.gif data-src=real.jpg>", {"http://h/real.jpg"}},
      {"<img src=ph.gif data-src='' data-original=orig.jpg>", {"http://h/orig.jpg"}},
      {"<img data-src='data:image/png;base64,x' src=plain.jpg>", {"http://h/plain.jpg"}},
      {"<img data-url=/video/9 src=ph.gif>", {"http://h/ph.gif"}},
      {"<img data-url=/9.jpg src=ph.gif>", {"http://h//9.jpg"}},
      // A link to a picture file stands for the thumbnail it wraps; other links do not.
      {"<a href=big.png><img src=t.jpg><img src=icon.gif></a><img src=t.jpg>",
       {"http://h/big.png", "http://h/t.jpg"}},
      {"<a href=big.png><picture><img src=t.jpg></picture></a>", {"http://h/big.png"}},
      {"<a href=page.html><img src=t.jpg></a><a href=doc.pdf>x</a>", {"http://h/t.jpg"}},
      // A lazy picture's <noscript> fallback is not read; a <noscript> of its own is.
      {"<img data-src=a.jpg><noscript><img src=a-small.jpg></noscript>", {"http://h/a.jpg"}},
      {"<noscript><img src=only.jpg></noscript>", {"http://h/only.jpg"}},
      // Trackers, placeholders, scripts and pages are never listed; an address only once.
      {"<img src=p.gif width=1 height=1><img src=q.gif height=' 0 '><img src=r.gif width=1px>"
       "<img src=ok.gif width=10 height=1.5>",
       {"http://h/ok.gif"}},
      {"<img src=a.js><img src=a.CSS><img src=a.html?x><img src=a.php?id=1><img src=x.jpg#f>"
       "<img src=x.jpg>",
       {"http://h/a.php?id=1", "http://h/x.jpg"}},
      // og:image and image_src only for a page without other pictures.
      {"<meta property=og:image content=og.jpg><img src=a.jpg>", {"http://h/a.jpg"}},
      {"<meta property=OG:IMAGE content=og.jpg><link rel='x image_src' href=src.jpg>"
       "<img src=data:x>",
       {"http://h/og.jpg", "http://h/src.jpg"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.page), c.expected) << c.page;
  }
}

TEST(PictureFinderTest, RuleSetFiltersApplyToWhatItFinds) {
  const std::string page =
      "<head><base href=http://cdn/x/></head><img src=keep-1.jpg><img src=thumb/keep-2.jpg>"
      "<img src=full/keep-2.jpg><img src=drop.jpg><p id=start></p><img src=late-keep.jpg>"
      "<p id=end></p><img src=after-keep.jpg>";
  RuleSet rule;
  rule.kinclude = u"keep";
  rule.kexclude = u"drop|late";
  EXPECT_EQ(Find(page, rule), (std::vector<std::string>{
                                  "http://cdn/x/keep-1.jpg", "http://cdn/x/thumb/keep-2.jpg",
                                  "http://cdn/x/full/keep-2.jpg", "http://cdn/x/after-keep.jpg"}));
  // A replacement that makes an address a second time leaves it out.
  rule.kold = u"thumb/";
  rule.knew = u"full/";
  rule.kexclude = u"";
  EXPECT_EQ(Find(page, rule, 3),
            (std::vector<std::string>{"http://cdn/x/keep-1.jpg", "http://cdn/x/full/keep-2.jpg",
                                      "http://cdn/x/late-keep.jpg"}));
  // HTML start and end bound the elements that count; the base still comes from the head.
  rule = RuleSet{};
  rule.htmlstart = u"<p id=start>";
  rule.htmlend = u"<p id=end>";
  EXPECT_EQ(Find(page, rule), std::vector<std::string>{"http://cdn/x/late-keep.jpg"});
}

// Only the first HtmlLimits::maxInputBytes of a page are parsed (and converted); the result says
// the page was cut.
TEST(PictureFinderTest, APageBeyondTheParserBoundIsCut) {
  std::u16string page = u"<title>big</title><img src=first.jpg>";
  page += std::u16string(5000, u'\u56FE');
  page += u"<img src=late.jpg>";
  HtmlLimits limits;
  limits.maxInputBytes = 4096;
  std::u16string album;
  const PagePictures found =
      FindPagePictures(kPage, page, RuleSet{}, album, &Join, static_cast<size_t>(-1), limits);
  EXPECT_TRUE(found.cut);
  EXPECT_EQ(found.addresses, std::vector<std::u16string>{u"http://h/first.jpg"});
  EXPECT_EQ(album, u"big");
  EXPECT_FALSE(FindPagePictures(kPage, u"<img src=a.jpg>", RuleSet{}, album, &Join).cut);
}

TEST(PictureFinderTest, AlbumNameFromTheTitle) {
  struct NameCase {
    const char* page;
    const char* album;
  };
  const NameCase cases[] = {
      {"<TITLE id=t>\n  A &amp;lt; B\t </TITLE><title>second</title>", "A &lt; B"},
      {"<title>a/b</title>", "ab"},
      {"<p>no title</p>", "http___h_"},
  };
  for (const NameCase& c : cases) {
    std::u16string album;
    FindPagePictures(kPage, FromUtf8(c.page), RuleSet{}, album, &Join);
    EXPECT_EQ(ToUtf8(album), c.album) << c.page;
  }
}

TEST(PictureFinderTest, PageBaseIsTheFirstBaseHref) {
  struct BaseCase {
    const char* page;
    const char* base;
  };
  const BaseCase cases[] = {
      {"<img src=a.jpg>", "http://h/"},
      {"<BASE HREF=sub/><base href=http://other/>", "http://h/sub/"},
      {"<base target=_blank><base\nhref='http://cdn/'>", "http://cdn/"},
      {"<basefont href=http://cdn/>", "http://h/"},
      {"<!-- <base href=http://cdn/> --><script>'<base href=http://cdn/>'</script>", "http://h/"},
      {"<base href='javascript:x'>", "http://h/"},
  };
  for (const BaseCase& c : cases) {
    EXPECT_EQ(ToUtf8(PageBase(kPage, FromUtf8(c.page), &Join)), c.base) << c.page;
  }
}

// The page after this one: rel="next" on a <link>, then on an <a>, then a link named as galleries
// name it; resolved against the base, on the page's own host only, never a script.
TEST(PictureFinderTest, FindsTheNextPageOfAGallery) {
  struct NextCase {
    const char* page;
    const char* next;  // empty: none
  };
  const NextCase cases[] = {
      {"<link rel=next href=g/2.html><a rel=next href=3.html>3</a>", "http://h/g/2.html"},
      {"<a href=9.html>下一页</a><a rel='prev NEXT' href=3.html>3</a>", "http://h/3.html"},
      {"<p><a href=?page=2> 下一页 </a>", "http://h/?page=2"},
      {"<a href=p2.html>下页</a>", "http://h/p2.html"},
      {"<a href=p2.html>NEXT</a>", "http://h/p2.html"},
      {"<a href=p2.html>›</a>", "http://h/p2.html"},
      {"<a href=p2.html#top>»</a>", "http://h/p2.html"},
      {"<base href=http://h/album/><a href=p2.html>Next</a>", "http://h/album/p2.html"},
      {"<a href=p2.html>Next page of news</a><a href=p0.html>上一页</a>", ""},
      {"<a href=http://other/p2.html>下一页</a>", ""},
      {"<a href=http://h:8080/p2.html>下一页</a>", ""},
      {"<a href='javascript:next()'>下一页</a>", ""},
      {"<link rel=next href=ftp://h/2>", ""},
      {"<!-- <a href=p2.html>下一页</a> --><script>'<a href=p3.html>Next</a>'</script>", ""},
      {"<img src=a.jpg>", ""},
  };
  for (const NextCase& c : cases) {
    EXPECT_EQ(ToUtf8(FindNextPage(kPage, FromUtf8(c.page), &Join)), c.next) << c.page;
  }
}

TEST(PictureFinderTest, NamesPictureFileByExtension) {
  for (const char* yes : {"a.jpg", "/x/a.JPEG?w=1", "a.webp#f", "a.avif", "a.svg", "a.JXL"}) {
    EXPECT_TRUE(NamesPictureFile(FromUtf8(yes))) << yes;
  }
  for (const char* no : {"a.html", "/x.jpg/", "a", "a.jpg.php", "/a?x.jpg", "jpg"}) {
    EXPECT_FALSE(NamesPictureFile(FromUtf8(no))) << no;
  }
}

}  // namespace
}  // namespace tarnwick
