#include "text/text_toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/unicode.h"

namespace tarnwick {
namespace {

using Pieces = std::vector<std::u16string>;

// ---- Unicode helpers -------------------------------------------------------------------------

TEST(UnicodeTest, RoundTripsValidText) {
  const char* const cases[] = {
      "",
      "plain ascii",
      "\xe4\xb8\x8b\xe8\xbd\xbd",                 // 下载
      "\xf0\x9f\x98\x80",                         // U+1F600, a surrogate pair in UTF-16
      "a\xc3\xa9z\xf4\x8f\xbf\xbf\xef\xbf\xbd!",  // é, U+10FFFF, U+FFFD itself
  };
  for (const char* utf8 : cases) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(ToUtf8(FromUtf8(utf8)), utf8);
  }
  EXPECT_EQ(FromUtf8("\xf0\x9f\x98\x80"), std::u16string(u"\U0001F600"));
  EXPECT_EQ(FromUtf8("\xf0\x9f\x98\x80").size(), 2u);
  EXPECT_EQ(ToUtf8(u"\U0001F600\u4E0B"), "\xf0\x9f\x98\x80\xe4\xb8\x8b");
}

TEST(UnicodeTest, LoneSurrogatesBecomeReplacementCharacter) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {{u'a', char16_t(0xD83D), u'b'}, "a" + fffd + "b"},       // high without low
      {{u'a', char16_t(0xDE00), u'b'}, "a" + fffd + "b"},       // low without high
      {{u'a', char16_t(0xD83D)}, "a" + fffd},                   // high at the very end
      {{char16_t(0xDE00), char16_t(0xD83D)}, fffd + fffd},      // pair in wrong order
      {{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},  // second high pairs
       fffd + "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(ToUtf8(c.in), c.out);
  }
}

// One U+FFFD for each maximal subpart of an ill-formed sequence, as browsers decode.
TEST(UnicodeTest, MalformedUtf8BecomesReplacementCharacter) {
  struct Case {
    const char* in;
    std::u16string out;
  };
  const Case cases[] = {
      {"<\xff>", u"<\uFFFD>"},                                // never valid
      {"<\x80>", u"<\uFFFD>"},                                // continuation without lead
      {"<\xc0\xaf>", u"<\uFFFD\uFFFD>"},                      // overlong "/"
      {"<\xe0\x80\xaf>", u"<\uFFFD\uFFFD\uFFFD>"},            // overlong, three bytes
      {"<\xe4\xb8>", u"<\uFFFD>"},                            // truncated: one subpart
      {"<\xe4\xb8", u"<\uFFFD"},                              // truncated at the end
      {"<\xed\xa0\x80>", u"<\uFFFD\uFFFD\uFFFD>"},            // encoded surrogate
      {"<\xf4\x90\x80\x80>", u"<\uFFFD\uFFFD\uFFFD\uFFFD>"},  // above U+10FFFF
      {"<\xe4\x41>", u"<\uFFFDA>"},                           // lead, then a non-continuation
      {"<\xf0\x9f\x98>", u"<\uFFFD>"},                        // four-byte form cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(FromUtf8(c.in), c.out);
  }
}

// ---- Searching -------------------------------------------------------------------------------

// Long texts over a small alphabet, so that keys occur often, near block edges and at the end.
TEST(FindKeyTest, AgreesWithStandardFind) {
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const std::u16string alphabet = u"ab\"=\u4E0B";
  for (int round = 0; round < 200; ++round) {
    std::u16string text(next() % 120, u' ');
    for (char16_t& c : text) {
      c = alphabet[next() % alphabet.size()];
    }
    std::u16string key(1 + next() % 5, u' ');
    for (char16_t& c : key) {
      c = alphabet[next() % alphabet.size()];
    }
    const std::u16string_view view(text);
    for (size_t from = 0; from <= text.size() + 1; ++from) {
      ASSERT_EQ(FindKey(view, key, from), view.find(key, from))
          << ToUtf8(text) << " / " << ToUtf8(key) << " from " << from;
    }
  }
  const std::u16string longText = std::u16string(100, u'x') + u"src=\"" + u"tail";
  EXPECT_EQ(FindKey(longText, u"src=\""), 100u);
  EXPECT_EQ(FindKey(longText, u"tail"), 105u);
  EXPECT_EQ(FindKey(longText, u"src=\"", 101), std::u16string_view::npos);
  EXPECT_EQ(FindKey(longText, u"", 7), 7u);
  EXPECT_EQ(FindKey(longText, u"", longText.size() + 1), std::u16string_view::npos);
}

// ---- Splitting and cutting -------------------------------------------------------------------

TEST(SplitByKeywordTest, PiecesBetweenOccurrences) {
  struct Case {
    std::u16string text;
    std::u16string key;
    Pieces pieces;
  };
  const Case cases[] = {
      {u"xAyAz", u"A", {u"x", u"y", u"z"}},
      {u"Ay", u"A", {u"", u"y"}},
      {u"xyz", u"A", {u"xyz"}},
      {u"xAAz", u"A", {u"x", u"", u"z"}},
      {u"xA", u"A", {u"x", u""}},
      {u"", u"A", {u""}},
      {u"aaa", u"aa", {u"", u"a"}},  // searched from the end of the previous occurrence
      {u"1src=\"2src=\"", u"src=\"", {u"1", u"2", u""}},
      {u"xay", u"A", {u"xay"}},  // case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text) + " / " + ToUtf8(c.key));
    EXPECT_EQ(SplitByKeyword(c.text, c.key), c.pieces);
  }
}

TEST(TakeBetweenTest, ResultAndShortenedText) {
  struct Case {
    std::u16string text;
    std::u16string start;
    std::u16string end;
    std::u16string result;
    std::u16string textAfter;
  };
  const Case cases[] = {
      {u"a<t>b</t>c", u"<t>", u"</t>", u"b", u"b</t>c"},
      {u"no keys here", u"<t>", u"</t>", u"", u"no keys here"},        // text left whole
      {u"a<t>b without end", u"<t>", u"</t>", u"", u"b without end"},  // still shortened
      {u"</t>a<t>b</t>", u"<t>", u"</t>", u"b", u"b</t>"},             // end searched after start
      {u"<t>1</t><t>2</t>", u"<t>", u"</t>", u"1", u"1</t><t>2</t>"},  // first occurrences
      {u"ab]c]", u"", u"]", u"ab", u"ab]c]"},  // empty start key occurs at position 0
      {u"<T>x</T>", u"<t>", u"</t>", u"", u"<T>x</T>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    std::u16string text = c.text;
    EXPECT_EQ(TakeBetween(text, c.start, c.end), c.result);
    EXPECT_EQ(text, c.textAfter);
  }
}

TEST(CutTest, AfterAndBeforeFirstOccurrence) {
  struct Case {
    std::u16string text;
    std::u16string key;
    std::u16string after;
    std::u16string before;
  };
  const Case cases[] = {
      {u"a|b|c", u"|", u"b|c", u"a"},
      {u"abc", u"|", u"abc", u"abc"},  // missing key leaves text unchanged
      {u"<b>x<b>", u"<b>", u"x<b>", u""},
      {u"xKEY", u"KEY", u"", u"x"},
      {u"xkey", u"KEY", u"xkey", u"xkey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text) + " / " + ToUtf8(c.key));
    std::u16string after = c.text;
    CutAfter(after, c.key);
    EXPECT_EQ(after, c.after);
    std::u16string before = c.text;
    CutBefore(before, c.key);
    EXPECT_EQ(before, c.before);
  }
}

// ---- Replacing -------------------------------------------------------------------------------

TEST(ReplaceAllTest, LeftToRightWithoutRescanning) {
  struct Case {
    std::u16string target;
    std::u16string from;
    std::u16string to;
    std::u16string result;
  };
  const Case cases[] = {
      {u"aXbXc", u"X", u"--", u"a--b--c"},
      {u"aa", u"a", u"aa", u"aaaa"},  // inserted text is not searched again
      {u"aaa", u"aa", u"b", u"ba"},   // non-overlapping, leftmost first
      {u"abc", u"", u"x", u"abc"},    // empty search text replaces nothing
      {u"abc", u"b", u"", u"ac"},
      {u"abc", u"B", u"x", u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.target) + " / " + ToUtf8(c.from));
    std::u16string target = c.target;
    ReplaceAll(target, c.from, c.to);
    EXPECT_EQ(target, c.result);
  }
}

TEST(ReplaceAlternativesTest, PairwiseOrWhole) {
  struct Case {
    std::u16string target;
    std::u16string oldList;
    std::u16string newList;
    std::u16string result;
  };
  const Case cases[] = {
      {u"a-b", u"a|b", u"x|y", u"x-y"},
      {u"a-b a|b", u"a|b", u"x", u"a-b x"},              // counts differ: the literal list
      {u"a b d a|b|d", u"a|b|d", u"1|2", u"a b d 1|2"},  // two bars against one
      {u"a|b|d", u"a|b|d", u"1|2", u"1|2"},
      {u"ab", u"ab|b", u"b|x", u"x"},   // second pair works on the first's result
      {u"abc", u"|b", u"x|y", u"ayc"},  // empty old alternative changes nothing
      {u"/small/p.jpg", u"/small/|.jpg", u"/big/|", u"/big/p"},  // empty new one deletes
      {u"/small/p.jpg", u"/small/", u"", u"p.jpg"},              // empty knew deletes kold
      {u"abc", u"", u"", u"abc"},                                // nothing to replace
      {u"abc", u"", u"x|y", u"abc"},  // empty whole list replaces nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.target) + " / " + ToUtf8(c.oldList) + " -> " + ToUtf8(c.newList));
    std::u16string target = c.target;
    ReplaceAlternatives(target, c.oldList, c.newList);
    EXPECT_EQ(target, c.result);
  }
}

// ---- Addresses -------------------------------------------------------------------------------

TEST(ResolveAddressTest, RelativeJoinsPageFolder) {
  struct Case {
    std::u16string page;
    std::u16string address;
    std::u16string result;
  };
  const Case cases[] = {
      {u"http://h/a/b.html", u"img/1.jpg", u"http://h/a/img/1.jpg"},
      {u"http://h/a/b.html", u"/img/1.jpg", u"http://h/a/img/1.jpg"},  // not the host root
      {u"http://h/a/b.html", u"", u"http://h/a/"},
      {u"http://h/a/b.html", u"//cdn/x.jpg", u"http://h/a//cdn/x.jpg"},
      {u"http://h/a/b.html", u"http://x/c.png", u"http://x/c.png"},
      {u"http://h/a/b.html", u"https://x/c.png", u"https://x/c.png"},
      {u"http://h/a/b.html", u"HTTP://x/c.png", u"http://h/a/HTTP://x/c.png"},
      {u"http://h/a/b.html", u"httpx.jpg", u"httpx.jpg"},  // only the four letters count
      {u"http://h/a/b.php?p=x/y", u"1.jpg", u"http://h/a/b.php?p=x/1.jpg"},  // query included
      {u"nofolder", u"1.jpg", u"/1.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.page) + " + " + ToUtf8(c.address));
    EXPECT_EQ(ResolveAddress(c.page, c.address), c.result);
  }
}

// The seven replacements one after another, each over the whole text: what DecodeEntities
// does in one pass must give the same.
std::u16string EntitiesOneAfterAnother(std::u16string text) {
  static const std::pair<std::u16string, std::u16string> kEntities[] = {
      {u"&quot;", u"\""}, {u"&amp;", u"&"},         {u"&lt;", u"<"},  {u"&gt;", u">"},
      {u"&nbsp;", u" "},  {u"&hellip;", u"\u2026"}, {u"&#39;", u"'"},
  };
  for (const auto& [entity, replacement] : kEntities) {
    std::u16string out;
    size_t done = 0;
    for (size_t at = text.find(entity); at != std::u16string::npos; at = text.find(entity, done)) {
      out += text.substr(done, at - done) + replacement;
      done = at + entity.size();
    }
    text = out + text.substr(done);
  }
  return text;
}

TEST(DecodeEntitiesTest, SevenEntitiesInOrder) {
  struct Case {
    std::u16string text;
    std::u16string result;
  };
  const Case cases[] = {
      {u"&quot;&amp;&lt;&gt;&nbsp;&hellip;&#39;", u"\"&<> \u2026'"},
      {u"&amp;lt;", u"<"},         // each step works on the result of the one before
      {u"&amp;quot;", u"&quot;"},  // &quot; ran before &amp; produced it
      {u"&amp;amp;", u"&amp;"},    // nor does &amp; take what it gave
      {u"&amp;amp;lt;", u"&amp;lt;"},
      {u"&amp;&amp;lt;", u"&<"},
      {u"&amp;#39;&amp;hellip;&amp;nbsp;&amp;gt;", u"'\u2026 >"},
      {u"&&lt;;&amp", u"&<;&amp"},
      {u"&amp;&quot;lt;", u"&\"lt;"},
      {u"&lt&gt;;", u"&lt>;"},
      {u"&AMP; &#34; &#x27; &copy;", u"&AMP; &#34; &#x27; &copy;"},
      {u"%20 \\n", u"%20 \\n"},
      {u"no entities", u"no entities"},
      {u"&", u"&"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    std::u16string text = c.text;
    DecodeEntities(text);
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(EntitiesOneAfterAnother(c.text), c.result);
  }
  // Random text of the letters the entities are made of.
  const std::u16string_view pieces[] = {u"&",   u";",     u"amp;",    u"quot;", u"lt;",
                                        u"gt;", u"nbsp;", u"hellip;", u"#39;",  u"a",
                                        u"l",   u"t",     u"#",       u"&amp;", u"x"};
  uint32_t seed = 14;
  for (int round = 0; round < 20000; ++round) {
    std::u16string text;
    const int count = 1 + round % 12;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    std::u16string decoded = text;
    DecodeEntities(decoded);
    ASSERT_EQ(decoded, EntitiesOneAfterAnother(text)) << ToUtf8(text);
  }
}

// ---- Names -----------------------------------------------------------------------------------

TEST(CleanFileNameTest, WithoutFallback) {
  struct Case {
    std::u16string text;
    std::u16string result;
  };
  const Case cases[] = {
      {u"  My&amp;Album: 1/2.  ", u"My&Album 12"},
      {u"...", u""},
      {u"", u""},
      {u"a     b", u"a b"},
      {u"a\r\nb\\c/d:e*f?g\"h<i>j|k", u"abcdefghijk"},
      {u"a\tb", u"a_b"},
      {u"\ta", u"a"},  // trimmed before tabs are replaced
      {u"a\u0007b", u"ab"},
      {u". a.b .", u"a.b"},  // dots, then white space, trimmed at both ends
      // Names that would leave the folder: dots between blanks trim away entirely.
      {u"? .. ?", u""},
      {u"| .. |", u""},
      {u"&quot; .. &quot;", u""},
      {u"\u3000..\u3000", u""},
      {u" . . . ", u""},
      {u". .a. .", u"a"},
      {u"&lt;b&gt;", u"b"},  // entities decoded before forbidden characters go
      {u"a &nbsp;b", u"a b"},
      {u"\u4E0B\u8F7D", u"\u4E0B\u8F7D"},
      {std::u16string(u"a\0b", 3), u"ab"},  // the system would cut the name at a 0
      {std::u16string(u".\0.", 3), u""},
      // Controls a terminal acts on are dropped, C0, DEL and C1 alike; the blanks around them
      // collapse.
      {u"a\u0001\u0002\u001b[31m\u007f z", u"a[31m z"},
      {u"\u001b]0;title\u0007x", u"]0;titlex"},
      {u"a \u009b b\u0085", u"a b"},
      {u"a\u000b\u000c\u001fb", u"ab"},
      {u"\u001b.. \u0080", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    std::u16string text = c.text;
    CleanFileName(text, false);
    EXPECT_EQ(text, c.result);
  }
}

// A cleaned title between settings texts is cleaned once more without decoding: what the first
// pass decoded stays decoded, and what it left as text stays text.
TEST(CleanFileNameTest, DecodedTextIsNotDecodedAgain) {
  std::u16string title = u"&amp;quot; .. &amp;quot;";
  CleanFileName(title, false);
  EXPECT_EQ(title, u"&quot; .. &quot;");
  std::u16string again = title;
  CleanDecodedFileName(again, false);
  EXPECT_EQ(again, u"&quot; .. &quot;");
  CleanFileName(title, false);  // decoded a second time, the title would clean to nothing
  EXPECT_EQ(title, u"");
}

bool IsTimeStamp(std::u16string_view text) {
  return text.size() == 14 &&
         std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

TEST(CleanFileNameTest, FallbackIsCurrentLocalTime) {
  struct Case {
    std::u16string text;
    bool stamped;
  };
  const Case cases[] = {
      {u"...", true},
      {u"", true},
      {u" :/ ", true},
      {u"? .. ?", true},
      {std::u16string(1000, u'x'), true},
      {std::u16string(999, u'x'), false},
      {u"album", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    std::u16string text = c.text;
    const std::u16string before = FormatLocalTime(u"%Y%m%d%H%M%S", NowSeconds());
    CleanFileName(text, true);
    const std::u16string after = FormatLocalTime(u"%Y%m%d%H%M%S", NowSeconds());
    if (!c.stamped) {
      EXPECT_EQ(text, c.text);
      continue;
    }
    EXPECT_TRUE(IsTimeStamp(text)) << ToUtf8(text);
    // Fourteen digits in one zone compare like the instants they name.
    EXPECT_LE(before, text);
    EXPECT_LE(text, after);
  }
}

TEST(SanitizeAddressNameTest, ForbiddenCharactersBecomeUnderscores) {
  struct Case {
    std::u16string text;
    std::u16string result;
  };
  const Case cases[] = {
      {u"http://h/a?x=1", u"http___h_a_x=1"},
      {u"  http://h/p/01.html \r\n", u"http___h_p_01.html"},
      {u"x\r\n\\/:*?\"<>|\u0007x", u"x____________x"},  // inside, CR and LF are replaced too
      {u"a\tb", u"a\tb"},                               // tabs left alone
      {u"h/\u001b[2J\u009b\u007f", u"h__[2J__"},        // and every other control replaced
      {u"a&amp;b.", u"a&amp;b."},                       // no entity decoding, no dot trimming
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    std::u16string text = c.text;
    SanitizeAddressName(text);
    EXPECT_EQ(text, c.result);
  }
}

// ---- Local time ------------------------------------------------------------------------------

// Sets TZ for one test and puts the old value back.
class FormatLocalTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) {
      oldZone_ = old;
    }
    setenv("TZ", "UTC-8", 1);
    tzset();
  }
  void TearDown() override {
    if (oldZone_) {
      setenv("TZ", oldZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> oldZone_;
};

TEST_F(FormatLocalTimeTest, KnownInstantsInZone) {
  struct Case {
    std::u16string pattern;
    int64_t time;
    std::u16string result;
  };
  const Case cases[] = {
      {u"%Y%m%d%H%M%S", 0, u"19700101080000"},
      {u"%Y%m%d%H%M%S", 1700000000, u"20231115061320"},  // 2023-11-14 22:13:20 UTC
      {u"%Y-%m-%d %H:%M:%S", 1700000000, u"2023-11-15 06:13:20"},
      {u"%Y-%m-%d %H:%M:%S", 4102444799, u"2100-01-01 07:59:59"},  // past 2038
      {u"%Y\u5E74%m\u6708", 1700000000, u"2023\u5E7411\u6708"},
      {u"", 1700000000, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.pattern) + " @ " + std::to_string(c.time));
    EXPECT_EQ(FormatLocalTime(c.pattern, c.time), c.result);
  }
}

TEST_F(FormatLocalTimeTest, FollowsChangeOfZone) {
  EXPECT_EQ(FormatLocalTime(u"%H", 0), u"08");
  setenv("TZ", "UTC+5", 1);
  EXPECT_EQ(FormatLocalTime(u"%d %H", 0), u"31 19");
}

TEST_F(FormatLocalTimeTest, EmptyWhenTooLongOrNotConvertible) {
  const std::u16string fits(127, u'x');
  EXPECT_EQ(FormatLocalTime(fits, 0), fits);
  EXPECT_EQ(FormatLocalTime(fits + u"x", 0), u"");
  EXPECT_EQ(FormatLocalTime(std::u16string(120, u'x') + u"%Y%m%d", 0), u"");
  EXPECT_EQ(FormatLocalTime(std::u16string(127, u'\u4E0B'), 0), std::u16string(127, u'\u4E0B'));
  EXPECT_EQ(FormatLocalTime(u"%Y", std::numeric_limits<int64_t>::max()), u"");
}

}  // namespace
}  // namespace tarnwick
