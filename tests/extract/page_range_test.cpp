/*
 * Checks how a range of numbered pages becomes addresses. ExpandPageRange takes a PageRange and
 * returns an expansion that hands out one address for each successful Next call, putting the
 * zero-filled number in place of every (*) and counting from rangeFrom to rangeTo inclusive. An
 * address without a wildcard comes out once, whatever the range says. A start beyond the end is
 * reported by StartAfterEnd and yields nothing.
 */
#include "extract/page_range.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/unicode.h"

namespace tarnwick {
namespace {

using Pages = std::vector<std::u16string>;

// Every page of a small range; stops after limit pages so a fault cannot loop for ever.
Pages AllPages(PageRangeExpansion expansion, size_t limit = 1000) {
  Pages pages;
  std::u16string address;
  // The limit is tested first, so Next is not called again once enough pages are held.
  while (pages.size() < limit && expansion.Next(address)) {
    pages.push_back(address);
  }
  return pages;
}

PageRange Range(std::u16string url, uint32_t from, uint32_t to, uint8_t width) {
  PageRange range;
  range.pageUrl = std::move(url);
  range.rangeFrom = from;
  range.rangeTo = to;
  range.wildcardWidth = width;
  return range;
}

TEST(FormatPageNumberTest, MatchesPrintfZeroFill) {
  // The largest value has ten digits, more than most of the widths tried, so a number cut down to
  // its width would show up here.
  const uint32_t numbers[] = {0, 1, 7, 99, 100, 101, 12345, 4294967295u};
  for (uint32_t width = 0; width <= 12; ++width) {
    for (uint32_t number : numbers) {
      char expected[64];
      // The star takes the width from an int argument, hence the cast.
      std::snprintf(expected, sizeof expected, "%0*u", static_cast<int>(width), number);
      SCOPED_TRACE(std::string(expected) + " width " + std::to_string(width));
      EXPECT_EQ(ToUtf8(FormatPageNumber(number, width)), expected);
    }
  }
  EXPECT_EQ(FormatPageNumber(7, 3), u"007");
  // 259 zeros and one digit make 260 characters, a width that the uint8_t wildcardWidth of a
  // PageRange could not hold.
  EXPECT_EQ(FormatPageNumber(7, 260), std::u16string(259, u'0') + u"7");
}

TEST(ExpandPageRangeTest, Pages) {
  struct Case {
    const char* name;
    PageRange range;
    Pages pages;
  };
  // The width is a minimum: with width 2, 99 is followed by 100 in full. The case running from 5
  // to 1 without a wildcard must still not count as a start after the end, because its range is
  // ignored.
  const Case cases[] = {
      {"width 2, 1 to 10",
       Range(u"http://h/(*).html", 1, 10, 2),
       {u"http://h/01.html", u"http://h/02.html", u"http://h/03.html", u"http://h/04.html",
        u"http://h/05.html", u"http://h/06.html", u"http://h/07.html", u"http://h/08.html",
        u"http://h/09.html", u"http://h/10.html"}},
      {"more digits than the width",
       Range(u"http://h/(*)", 99, 101, 2),
       {u"http://h/99", u"http://h/100", u"http://h/101"}},
      {"two wildcards share the number",
       Range(u"http://h/(*)/p(*).html", 3, 4, 0),
       {u"http://h/3/p3.html", u"http://h/4/p4.html"}},
      {"from equal to to", Range(u"http://h/(*)", 5, 5, 1), {u"http://h/5"}},
      {"no wildcard ignores the range",
       Range(u"http://h/page.html", 5, 1, 9),
       {u"http://h/page.html"}},
      {"no wildcard, typed as is", Range(u"HTTP://h/a b", 0, 0, 0), {u"HTTP://h/a b"}},
      {"wildcard in capitals is not handed to the range check",
       Range(u"HTTP://h/(*)", 0, 1, 3),
       {u"HTTP://h/000", u"HTTP://h/001"}},
      {"partial wildcard text is ordinary", Range(u"http://h/(*", 1, 2, 0), {u"http://h/(*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRangeExpansion expansion = ExpandPageRange(c.range);
    EXPECT_FALSE(expansion.StartAfterEnd());
    EXPECT_EQ(AllPages(expansion), c.pages);
  }
}

TEST(ExpandPageRangeTest, StartAfterEndYieldsNothing) {
  PageRangeExpansion expansion = ExpandPageRange(Range(u"http://h/(*).html", 5, 1, 2));
  EXPECT_TRUE(expansion.StartAfterEnd());
  // A marker value, to show that a Next that fails leaves the caller's string alone.
  std::u16string address = u"untouched";
  EXPECT_FALSE(expansion.Next(address));
  EXPECT_EQ(address, u"untouched");

  EXPECT_TRUE(ExpandPageRange(Range(u"(*)", 4294967295u, 0, 0)).StartAfterEnd());
}

TEST(ExpandPageRangeTest, EndsAfterLargestNumber) {
  // The end is the largest uint32_t. A counter stepped past it would wrap to 0 and still be within
  // the range, so the end has to be noticed before stepping.
  PageRangeExpansion expansion = ExpandPageRange(Range(u"p(*)", 4294967294u, 4294967295u, 0));
  std::u16string address;
  ASSERT_TRUE(expansion.Next(address));
  EXPECT_EQ(address, u"p4294967294");
  ASSERT_TRUE(expansion.Next(address));
  EXPECT_EQ(address, u"p4294967295");
  EXPECT_FALSE(expansion.Next(address));
  EXPECT_FALSE(expansion.Next(address));  // stays ended, does not wrap to 0

  // The same edge with a single page, where the first number is already the last.
  EXPECT_EQ(AllPages(ExpandPageRange(Range(u"p(*)", 4294967295u, 4294967295u, 0))),
            Pages{u"p4294967295"});
}

TEST(ExpandPageRangeTest, WholeRangeIsProducedOnDemand) {
  // Four billion pages: the expansion must not build them up front.
  PageRangeExpansion expansion = ExpandPageRange(Range(u"http://h/(*).jpg", 0, 4294967295u, 3));
  // Three pages are enough: the limit ends the loop long before the range does.
  EXPECT_EQ(AllPages(expansion, 3),
            (Pages{u"http://h/000.jpg", u"http://h/001.jpg", u"http://h/002.jpg"}));
}

}  // namespace
}  // namespace tarnwick
