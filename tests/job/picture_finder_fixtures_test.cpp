// The automatic picture finder on pages built the way common sites build them, each with the
// list of pictures a reader sees written by hand beside it (tests/data/pictures/<name>.expected:
// the page's address, then the pictures in page order), with the default address resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/link_extractor.h"
#include "extract/picture_finder.h"
#include "job/page_loop.h"
#include "settings/app_config.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

std::string Fixture(const std::string& name) {
  return test::ReadFileBytes(std::string(TARNWICK_TEST_DATA_DIR) + "/pictures/" + name);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end > begin) {
      lines.push_back(text.substr(begin, end - begin));
    }
    begin = end + 1;
  }
  return lines;
}

std::vector<std::string> Utf8(const std::vector<std::u16string>& addresses) {
  std::vector<std::string> out;
  for (const std::u16string& address : addresses) {
    out.push_back(ToUtf8(address));
  }
  return out;
}

TEST(PictureFinderFixtures, EachPageYieldsExactlyThePicturesAReaderSees) {
  const AddressResolver resolve = ResolverFor(AppConfig{}.addressResolution);
  for (const char* name : {"wordpress", "discuz", "blogger", "medium", "nextjs", "lazysizes",
                           "lozad", "picture", "base", "noise", "og_only"}) {
    SCOPED_TRACE(name);
    const std::u16string text = FromUtf8(Fixture(std::string(name) + ".html"));
    std::vector<std::string> expected = Lines(Fixture(std::string(name) + ".expected"));
    ASSERT_FALSE(text.empty());
    ASSERT_GE(expected.size(), 2u);
    const std::u16string pageAddress = FromUtf8(expected.front());
    expected.erase(expected.begin());

    std::u16string album;
    const PagePictures found = FindPagePictures(pageAddress, text, RuleSet{}, album, resolve);
    EXPECT_EQ(Utf8(found.addresses), expected);
    EXPECT_FALSE(found.cut);
    EXPECT_FALSE(album.empty());
  }
}

// A literal rule set resolves what it cuts out against the page's <base href>, as a browser
// does; the first page of a run (the one that gives the album name) too.
TEST(PictureFinderFixtures, LiteralRulesResolveAgainstTheBase) {
  const AddressResolver resolve = ResolverFor(AppConfig{}.addressResolution);
  RuleSet rule;
  rule.kstart = u"<img src=\"";
  rule.kend = u"\"";
  const std::u16string page = FromUtf8(Fixture("base.html"));
  const std::u16string pageAddress = u"https://mirror.example.org/archive/expedition.html";
  const std::vector<std::string> expected = {
      "https://static.archive.example/collection/2019/camp.jpg",
      "https://static.archive.example/collection/2018/cover.png",
      "https://static.archive.example/shared/map.gif",
      "https://cdn.archive.example/thumbs/team.webp",
      "https://static.archive.example/collection/2019/scans/letter-thumb.jpg",
      "https://other.example/absolute.jpg"};
  EXPECT_EQ(Utf8(ExtractAddresses(pageAddress, page, rule, resolve)), expected);
  std::u16string text = page;
  std::u16string album;
  EXPECT_EQ(Utf8(ExtractPage(pageAddress, text, rule, album, resolve)), expected);
  EXPECT_EQ(ToUtf8(album), "Mirror of the photo archive");
}

}  // namespace
}  // namespace tarnwick
