/*
 * Pins down the byte-level helpers for ASCII text: byte sets, percent escaping, hex pairs and
 * caseless comparison. Most tests walk a table of cases and print the failing row. The sets are
 * built from ranges, listed characters, unions and complements, then handed to PercentEncode, so
 * the escaping test relies on the set operations that the ByteSet test checks by themselves.
 */
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

// Leaves out exactly 0x21 to 0x7E, the visible ASCII characters.
constexpr ByteSet kControlsSpaceNonAscii = ByteSet::Range(0x00, 0x20) | ByteSet::Range(0x7F, 0xFF);

// The escapers of the program differ only in the bytes they escape: an aria2 URI escapes
// controls, space and non-ASCII; an address on the wire also "\"<>\\^`{|}"; a file:// address
// everything but letters, digits and "-._~/". All write "%XX" with upper-case digits.
TEST(PercentEncode, EscapesExactlyTheBytesOfItsSet) {
  const ByteSet aria2 = kControlsSpaceNonAscii;
  const ByteSet wire = kControlsSpaceNonAscii | ByteSet::Of("\"<>\\^`{|}");
  // Built as the complement of what stays readable, so "%" and ":" are escaped here, while the two
  // sets above let them through.
  const ByteSet file = ~(ByteSet::Range('a', 'z') | ByteSet::Range('A', 'Z') |
                         ByteSet::Range('0', '9') | ByteSet::Of("-._~/"));
  // The length 11 covers the literal exactly. The zero byte is appended as a char because a C
  // string would end at it. The last character is three bytes in UTF-8, E4 B8 AD, and each byte is
  // escaped separately.
  const std::string input = std::string("/a b#\"{}~%:", 11) + '\0' + "\t\x7F\xFF中";
  struct Case {
    const char* name;
    ByteSet escaped;
    std::string expected;
  };
  const Case cases[] = {
      {"none", ByteSet(), input},
      {"aria2", aria2, "/a%20b#\"{}~%:%00%09%7F%FF%E4%B8%AD"},
      {"wire", wire, "/a%20b#%22%7B%7D~%:%00%09%7F%FF%E4%B8%AD"},
      {"file", file, "/a%20b%23%22%7B%7D~%25%3A%00%09%7F%FF%E4%B8%AD"},
      {"all", ~ByteSet(), "%2F%61%20%62%23%22%7B%7D%7E%25%3A%00%09%7F%FF%E4%B8%AD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentEncode(input, c.escaped), c.expected) << c.name;
  }
  EXPECT_EQ(PercentEncode("", ~ByteSet()), "");
}

TEST(ByteSet, RangesReachBothEndsAndCombine) {
  const ByteSet high = ByteSet::Range(0x80, 0xFF);
  EXPECT_TRUE(high.Contains(0x80));
  EXPECT_TRUE(high.Contains(0xFF));
  EXPECT_FALSE(high.Contains(0x7F));
  EXPECT_TRUE(ByteSet::Range(0x00, 0x00).Contains(0x00));
  EXPECT_FALSE(ByteSet::Range(0x00, 0x00).Contains(0x01));
  const ByteSet set = ByteSet::Of("az") | ByteSet::Range(0x3F, 0x41);  // across a word boundary
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int byte = 0; byte < 256; ++byte) {
    const bool expected = byte == 'a' || byte == 'z' || (byte >= 0x3F && byte <= 0x41);
    EXPECT_EQ(set.Contains(static_cast<unsigned char>(byte)), expected) << byte;
    EXPECT_EQ((~set).Contains(static_cast<unsigned char>(byte)), !expected) << byte;
  }
}

TEST(HexEscapes, WrittenInUpperCaseAndReadInAnyCase) {
  std::string out;
  const unsigned char bytes[] = {0x00, 0x09, 0x7F, 0xAB, 0xFF};
  for (const unsigned char byte : bytes) {
    AppendHexByte(out, byte);
    out += ' ';
  }
  EXPECT_EQ(out, "00 09 7F AB FF ");
  out.clear();
  AppendPercentEscape(out, 0x2F);
  EXPECT_EQ(out, "%2F");

  struct Case {
    char high;
    char low;
    int value;
  };
  // A valid pair is high * 16 + low, so 'F' and 'f' give 15 * 16 + 15 = 255. One bad digit on
  // either side gives -1, which no valid pair can produce, so "00" stays distinct from an error.
  const Case cases[] = {
      {'0', '0', 0},  {'F', 'f', 255}, {'a', 'B', 0xAB}, {'7', 'f', 0x7F}, {'g', '0', -1},
      {'0', 'G', -1}, {'%', '1', -1},  {'1', ' ', -1},   {'\0', '0', -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexByteValue(c.high, c.low), c.value) << c.high << c.low;
  }
}

TEST(NoCase, TextInAnyCaseAgainstALowerCaseKey) {
  struct Case {
    const char* text;
    const char* lowerKey;
    bool startsWith;
    bool equals;
  };
  // "Content-Typ" is a text shorter than its key and must not match. The two non-ASCII strings
  // differ only in their second byte, 0x84 against 0xA4. That is the same 0x20 gap as between
  // ASCII cases, so folding by setting that bit without checking for a letter would wrongly make
  // them equal.
  const Case cases[] = {
      {"Content-Type: text/html", "content-type:", true, false},
      {"CONTENT-TYPE:", "content-type:", true, true},
      {"Content-Typ", "content-type:", false, false},
      {"gzip", "gzip", true, true},
      {"GZip", "gzip", true, true},
      {"x-gzip", "gzip", false, false},
      {"", "", true, true},
      {"any", "", true, false},
      // Only ASCII letters fold; the key is not folded.
      {"\xC3\x84", "\xC3\xA4", false, false},
      {"gzip", "GZIP", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsWithNoCase(c.text, c.lowerKey), c.startsWith) << c.text << " / " << c.lowerKey;
    EXPECT_EQ(EqualsNoCase(c.text, c.lowerKey), c.equals) << c.text << " / " << c.lowerKey;
  }
}

}  // namespace
}  // namespace tarnwick
