// The rule sets that come with the program, loaded from the built database and run as the page
// loop runs them (PicturesOfPage), with the default address resolution of a run, on a page of
// the kind each one is made for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "extract/link_extractor.h"
#include "job/page_loop.h"
#include "settings/app_config.h"
#include "store/rule_database.h"
#include "tests/support/temp_dir.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// A page below the site's root, so that root-relative and "../" links show.
constexpr char kLinksPage[] = "http://www.example.com/album/2024/index.html";

// One row per shipped rule set, in the order RuleDatabase::List() returns them: the first test
// matches rows to rule sets by position, the second looks each one up by name. Its strings are
// UTF-8 and are converted to UTF-16 where the program's functions take them.
struct ShippedCase {
  const char* name;
  const char* page;  // under tests/data/rules
  // Nothing is fetched from here. The page's text comes from the file above, and this address only
  // tells PicturesOfPage where that text is meant to have come from.
  const char* pageAddress;
  // Compared as a whole vector, so a missing, extra, repeated or reordered address fails the case,
  // and so does a change of letter case, as in tulip.JPG.
  std::vector<std::string> expected;
};

// Built on the first call and shared by both tests. A rule set added to the database needs a row
// at the same position here. Five rows read full_size_links.html, and the one for all pictures
// expects exactly what the single-type rows find between them: 4 jpg, 2 png, 2 webp and 2 gif make
// its 10. A picture link added to that page therefore usually changes two rows.
const std::vector<ShippedCase>& ShippedCases() {
  static const std::vector<ShippedCase> cases = {
      {"自动识别（网页中的图片）",
       "automatic.html",
       "http://www.example.com/flowers/page3.html",
       {"http://www.example.com/static/logo.png", "http://www.example.com/photos/2024/03/tulip.JPG",
        "http://www.example.com/flowers/photos/rose.jpeg",
        "http://www.example.com/photos/2024/03/iris.webp",
        "http://www.example.com/photos/2024/03/lily-1600.png",
        "http://www.example.com/photos/big/peony.jpg"}},
      {"普通图片（src）",
       "plain_src.html",
       "http://www.example.com/gallery/page.html",
       {"http://img.example.com/2024/05/001.jpg", "http://www.example.com/uploads/002.png",
        "http://www.example.com/gallery/images/003.gif",
        "http://www.example.com/uploads/004.jpg",  // data-src=" holds src=" too
        "http://img.example.com/2024/05/005.jpg"}},
      {"延迟加载图片（data-original）",
       "lazy_data_original.html",
       "http://www.example.com/a/1.html",
       {"http://img.example.com/a/001.jpg", "http://www.example.com/a/002.jpg"}},
      {"延迟加载图片（data-src）",
       "lazy_data_src.html",
       "http://www.example.com/a/1.html",
       {"https://pic.example.org/p/1.webp", "http://www.example.com/p/2.jpg"}},
      {"延迟加载图片（data-lazy-src）",
       "lazy_data_lazy_src.html",
       "https://blog.example.net/2024/01/post.html",
       {"https://blog.example.net/wp-content/uploads/2024/01/a.jpg",
        "https://blog.example.net/wp-content/uploads/2024/01/b.png"}},
      {"大图链接（jpg）",
       "full_size_links.html",
       kLinksPage,
       {"http://img.example.com/big/001.jpg", "http://img.example.com/big/004.jpeg",
        "http://www.example.com/uploads/2024/005.JPG",
        "http://www.example.com/uploads/2024/010.JPEG"}},
      {"大图链接（png）",
       "full_size_links.html",
       kLinksPage,
       {"http://img.example.com/big/002.png", "http://www.example.com/album/big/007.PNG"}},
      {"大图链接（webp）",
       "full_size_links.html",
       kLinksPage,
       {"http://www.example.com/album/2024/big/003.webp",
        "http://www.example.com/uploads/2024/009.WEBP"}},
      {"论坛附件（Discuz）",
       "discuz_attachments.html",
       "http://bbs.example.com/thread-1-1-1.html",
       {"http://bbs.example.com/data/attachment/forum/202405/01/120000abc.jpg",
        "http://bbs.example.com/data/attachment/forum/202405/01/120001def.png",
        "http://bbs.example.com/data/attachment/forum/202405/01/120002ghi.jpg"}},
      {"缩略图转大图",
       "thumbnails.html",
       "http://www.example.com/list.html",
       {"http://img.example.com/large/2024/a.jpg", "http://img.example.com/large/2024/b.jpg"}},
      {"大图链接（gif）",
       "full_size_links.html",
       kLinksPage,
       {"http://cdn.example.com/big/006.GIF", "https://img.example.com/big/008.gif"}},
      {"大图链接（所有图片）",
       "full_size_links.html",
       kLinksPage,
       {"http://img.example.com/big/001.jpg", "http://img.example.com/big/002.png",
        "http://www.example.com/album/2024/big/003.webp", "http://img.example.com/big/004.jpeg",
        "http://www.example.com/uploads/2024/005.JPG", "http://cdn.example.com/big/006.GIF",
        "http://www.example.com/album/big/007.PNG", "https://img.example.com/big/008.gif",
        "http://www.example.com/uploads/2024/009.WEBP",
        "http://www.example.com/uploads/2024/010.JPEG"}},
      {"响应式图片（srcset 第一项）",
       "srcset.html",
       "https://blog.example.net/2024/03/lake/",
       {"https://blog.example.net/wp-content/uploads/2024/03/lake-1024x683.jpg",
        "https://blog.example.net/img/hill.webp",
        "https://blog.example.net/2024/03/media/sea-800.jpg"}},
      {"分享图片（og:image）",
       "og_image.html",
       "https://www.example.com/2024/05/share.html",
       {"https://www.example.com/wp-content/uploads/2024/05/cover.jpg",
        "https://www.example.com/uploads/2024/05/second.png"}},
      {"WordPress 相册（区块）",
       "wordpress_block_gallery.html",
       "https://blog.example.net/2024/10/autumn-walk/",
       {"https://blog.example.net/wp-content/uploads/2024/10/walk-1.jpg",
        "https://blog.example.net/wp-content/uploads/2024/10/walk-2.JPG",
        "https://blog.example.net/wp-content/uploads/2024/10/walk-3.webp"}},
      {"WordPress 相册（经典）",
       "wordpress_classic_gallery.html",
       "https://blog.example.net/2019/05/old-album/",
       {"https://blog.example.net/wp-content/uploads/2019/05/boat.jpg",
        "https://blog.example.net/wp-content/uploads/2019/05/pier.png"}},
  };
  return cases;
}

// GoogleTest makes a new fixture for each test, so each one opens the database afresh and starts
// from its own list.
class ShippedRules : public ::testing::Test {
 protected:
  // The opening is done here and not in a constructor because ASSERT_TRUE needs a function it can
  // return from. A fatal failure here also keeps the test body from running, so the bodies can
  // count on an open database.
  void SetUp() override {
    ASSERT_TRUE(db_.Open(FromUtf8(TARNWICK_RULE_DATABASE), kDefaultDatabasePassword))
        << ToUtf8(db_.LastError());
    rules_ = db_.List();
  }

  RuleDatabase db_;
  // The list as it stood before the test body ran; later changes to the database don't show in it.
  std::vector<RuleSet> rules_;
};

TEST_F(ShippedRules, EveryRuleSetIsUsableAndHasAPageTest) {
  // Fatal, because the loop below indexes ShippedCases() with positions in rules_ and would read
  // past its end if the database held more rule sets than the table.
  ASSERT_EQ(rules_.size(), ShippedCases().size());
  for (size_t i = 0; i < rules_.size(); ++i) {
    const RuleSet& rule = rules_[i];
    SCOPED_TRACE(ToUtf8(rule.name));
    EXPECT_EQ(ToUtf8(rule.name), ShippedCases()[i].name);
    // Checks both directions: the first rule set must be the automatic one, and no later one may
    // be.
    EXPECT_EQ(IsAutomaticRuleSet(rule), i == 0);
    EXPECT_FALSE(rule.kstart.empty());
    EXPECT_FALSE(rule.kend.empty());
    // Equal counts of the separator mean equally many parts: "a|b" and "x|y" hold one each, so two
    // parts each. Two empty strings pass with zero.
    EXPECT_EQ(CountOccurrences(rule.kold, u"|"), CountOccurrences(rule.knew, u"|"));
    // The first rule set has no predecessor, and i - 1 would wrap round at 0. Strictly rising ids
    // also rule out duplicates.
    if (i > 0) {
      EXPECT_GT(rule.id, rules_[i - 1].id);
    }
  }
  // The automatic rule set comes first with an id below the table's own, so the ids of the
  // other shipped sets are those of earlier versions (1 for the first).
  ASSERT_GE(rules_.size(), 2u);
  EXPECT_EQ(rules_[0].id, 0);
  EXPECT_EQ(rules_[1].id, 1);
  // Ties the stored row to the one the program builds itself: changing kstart or the name in one
  // place only fails here.
  RuleSet shipped = AutomaticRuleSet();
  EXPECT_EQ(rules_[0].kstart, shipped.kstart);
  EXPECT_EQ(rules_[0].name, shipped.name);
  // It is up to date: opening it adds nothing.
  EXPECT_TRUE(db_.AddAutomaticRuleSet() || db_.IsReadOnly());
  // Lists again instead of using rules_, which was filled before the call above and could not show
  // a row it added.
  EXPECT_EQ(db_.List().size(), rules_.size());
}

// Takes each case from stored rule to final addresses: find the rule by name, decode the page, run
// PicturesOfPage, compare. A failed ASSERT ends the whole test, leaving later cases unrun, while a
// failed EXPECT lets the loop go on.
TEST_F(ShippedRules, EachRuleSetFindsThePicturesOfItsPage) {
  for (const ShippedCase& c : ShippedCases()) {
    SCOPED_TRACE(c.name);
    const std::optional<RuleSet> stored = db_.FindByNameOrId(FromUtf8(c.name));
    // Must be fatal, since the next line dereferences the optional.
    ASSERT_TRUE(stored);
    const RuleSet& rule = *stored;
    // The bytes are always decoded as UTF-8, whatever charset a page declares, so the test pages
    // have to be saved in it.
    std::u16string text =
        FromUtf8(test::ReadFileBytes(std::string(TARNWICK_TEST_DATA_DIR) + "/rules/" + c.page));
    ASSERT_FALSE(text.empty()) << c.page;
    // Filled in by PicturesOfPage. Declared inside the loop so that a name left by an earlier case
    // can't satisfy the check at the end.
    std::u16string album;
    std::vector<std::string> found;
    const AddressResolver resolve = ResolverFor(AppConfig{}.addressResolution);
    // Naming the member directly keeps a result returned by value alive for the whole loop;
    // reaching the list through an accessor function would not before C++23.
    for (const std::u16string& address :
         PicturesOfPage(FromUtf8(c.pageAddress), text, rule, album, resolve).addresses) {
      found.push_back(ToUtf8(address));
    }
    EXPECT_EQ(found, c.expected);
    EXPECT_FALSE(album.empty());
  }
}

}  // namespace
}  // namespace tarnwick
