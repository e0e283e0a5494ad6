#include "text/name_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarnwick {
namespace {

// Names that run into each other in the one buffer ("a", "ab", "b"), the empty name, repeats and
// names that share a start, inserted and looked up against a set of strings, through the growth
// of the table and after Clear.
TEST(NameSet, HoldsWhatASetOfStringsHolds) {
  std::mt19937 random(7);
  const std::u16string pieces[] = {u"",     u"a",    u"b",  u"ab",        u"1",
                                   u" (2)", u".jpg", u"图", u"\U0001F600"};
  const auto name = [&] {
    std::u16string text;
    for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i) {
      text += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
    }
    return text;
  };
  NameSet set;
  for (int round = 0; round < 2; ++round) {
    std::unordered_set<std::u16string> expected;
    for (int i = 0; i < 5000; ++i) {
      const std::u16string text = name();
      EXPECT_EQ(set.Insert(text), expected.insert(text).second) << i;
      const std::u16string probe = name();
      EXPECT_EQ(set.Contains(probe), expected.contains(probe)) << i;
      ASSERT_EQ(set.Size(), expected.size());
    }
    for (const std::u16string& text : expected) {
      EXPECT_TRUE(set.Contains(text));
    }
    set.Clear();
    EXPECT_EQ(set.Size(), 0U);
    EXPECT_FALSE(set.Contains(*expected.begin()));
  }
}

TEST(NameSet, MadeFromAListHoldsEachNameOnce) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 3000; ++i) {
    const int n = i % 1000;
    names.push_back(u"p" + std::u16string(static_cast<size_t>(n % 7), u'x') +
                    static_cast<char16_t>(u'0' + n / 100) +
                    static_cast<char16_t>(u'0' + n / 10 % 10) +
                    static_cast<char16_t>(u'0' + n % 10));
  }
  const NameSet set(names);
  EXPECT_EQ(set.Size(), 1000U);
  for (const std::u16string& text : names) {
    EXPECT_TRUE(set.Contains(text));
  }
  EXPECT_FALSE(set.Contains(u"p"));
  EXPECT_FALSE(set.Contains(u"p000x"));
  EXPECT_FALSE(NameSet().Contains(u""));
}

}  // namespace
}  // namespace tarnwick
