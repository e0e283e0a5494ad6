/*
 * Checks that a name split into stem, number and extension joins back into the same name, and that
 * an overlong name is shortened in its last part only.
 */
#include "download/picture_names.h"

#include <gtest/gtest.h>

#include <string>

#include "text/unicode.h"

namespace tarnwick {
namespace {

TEST(PictureNames, NumberedNamesSplitBackIntoTheirParts) {
  struct Case {
    std::u16string name;
    std::u16string stem;
    uint64_t n;
    std::u16string extension;
  };
  // An n of 0 means no number, so a written (0) stays in the stem; otherwise joining would lose
  // it.
  for (const Case& c :
       {Case{u"a.jpg", u"a", 0, u".jpg"}, Case{u"a (3).jpg", u"a", 3, u".jpg"},
        Case{u"x.jpg (12).jpg", u"x.jpg", 12, u".jpg"}, Case{u"/d/p (1).png", u"/d/p", 1, u".png"},
        Case{u"/d.x/noext", u"/d.x/noext", 0, u""}, Case{u"a (0).jpg", u"a (0)", 0, u".jpg"},
        Case{u"a (b).jpg", u"a (b)", 0, u".jpg"}, Case{u" (2).jpg", u"", 2, u".jpg"},
        Case{u"a ().jpg", u"a ()", 0, u".jpg"}}) {
    const NameParts parts = SplitNumberedName(c.name);
    EXPECT_EQ(parts.stem, c.stem) << ToUtf8(c.name);
    EXPECT_EQ(parts.n, c.n) << ToUtf8(c.name);
    EXPECT_EQ(parts.extension, c.extension) << ToUtf8(c.name);
    EXPECT_EQ(NumberedName(parts.stem, parts.n, parts.extension), c.name) << ToUtf8(c.name);
  }
  // Only the last part of a path is shortened.
  const std::u16string folder = u"/" + std::u16string(300, u'f') + u"/";
  const std::u16string name = NumberedName(folder + std::u16string(300, u'n'), 7, u".jpg");
  EXPECT_TRUE(name.starts_with(folder));
  // The last part would be 308 characters; the stem gives up the excess, so number and extension
  // survive. All are ASCII, so size() equals the byte count.
  EXPECT_EQ(name.size() - folder.size(), kMaxNameBytes);
  EXPECT_TRUE(name.ends_with(u"n (7).jpg"));
}

}  // namespace
}  // namespace tarnwick
