#include "net/text_decoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/http_fetcher.h"
#include "tests/support/gzip.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";   // 中文 in GBK
const std::string kBig5Chinese = "\xA4\xA4\xA4\xE5";  // 中文 in Big5
const std::string kEucKrKorean = "\xC7\xD1\xB1\xB9";  // 한국 in EUC-KR

// A decoding that takes the body as it came (never inflated), in charset unless it declares one.
TextDecoding Raw(Charset charset) {
  TextDecoding decoding;
  decoding.inflate = false;
  decoding.charset = charset;
  return decoding;
}

// The same for a body inflated first when it is flagged compressed.
TextDecoding Inflated(Charset charset) {
  TextDecoding decoding;
  decoding.charset = charset;
  return decoding;
}

// The decoding of a page: inflated, UTF-8 when it all is, else ANSI (GBK unless ansi says).
TextDecoding Page(const AnsiCodePage& ansi = AnsiCodePage()) {
  return TextDecoding{.inflate = true, .charset = Charset::kDetect, .ansi = ansi};
}

HttpFetcher Fetched(std::string body, std::string headers = "HTTP/1.1 200 OK\r\n\r\n",
                    bool compressed = false) {
  HttpFetcher fetcher;
  fetcher.body = std::move(body);
  fetcher.responseHeaders = FromUtf8(headers);
  fetcher.compressed = compressed;
  return fetcher;
}

TEST(DecodeText, PicksTheCharacterSetFromHeadersAndDecoding) {
  struct Case {
    const char* name;
    std::string body;
    std::string headers;
    TextDecoding decoding;
    std::string text;  // UTF-8 of the expected text
  };
  const std::string utf8 = "<p>中文 &amp; more</p>";
  const Case cases[] = {
      {"GbkPageDetected", "<p>" + kGbkChinese + " &lt;</p>", "", Page(), "<p>中文 <</p>"},
      {"Utf8PageDetected", utf8, "", Page(), "<p>中文 & more</p>"},
      {"PureAscii", "<a href=x>&quot;hi&quot;</a>", "", Page(), "<a href=x>\"hi\"</a>"},
      {"LowerCaseLabelNotRecognised", utf8, "Content-Type: text/html; charset=gbk\r\n", Page(),
       "<p>中文 & more</p>"},
      {"Big5Charset", kBig5Chinese + "&amp;", "", Raw(Charset::kBig5), "中文&"},
      {"EucKrCharset", kEucKrKorean, "", Raw(Charset::kEucKr), "한국"},
      {"Utf8CharsetIsNotDetected", kGbkChinese, "", Raw(Charset::kUtf8),
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"AnsiCharset", kGbkChinese, "", Raw(Charset::kAnsi), "中文"},
      {"ZeroByteEndsAnsiText", std::string("ab\0cd", 5) + kGbkChinese, "", Page(), "ab"},
      {"ZeroByteEndsUtf8Text", std::string("\xE4\xB8\xAD\0\xE4\xB8\xAD", 7), "",
       Raw(Charset::kUtf8), "中"},
      {"EmptyBody", "", "", Page(), ""},
  };
  for (const Case& c : cases) {
    const HttpFetcher fetcher = Fetched(c.body, "HTTP/1.1 200 OK\r\n" + c.headers + "\r\n");
    EXPECT_EQ(ToUtf8(fetcher.DecodeText(c.decoding)), c.text) << c.name;
  }
  // A page labelled GBK goes through the ANSI code page even when it is valid UTF-8.
  const HttpFetcher labelled =
      Fetched(utf8, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=GBK\r\n\r\n");
  std::u16string expected = BytesToText(utf8, kCodePageAnsi);
  DecodeEntities(expected);
  EXPECT_EQ(labelled.DecodeText(Page()), expected);
  EXPECT_NE(labelled.DecodeText(Page()), u"<p>中文 & more</p>");
}

TEST(DecodeText, InflatesOnlyWhenAskedAndFlagged) {
  const std::string page = "<title>" + kGbkChinese + "</title>" + std::string(20000, 'a');
  const std::string packed = test::GzipBytes(page);
  const std::u16string expected = u"<title>中文</title>" + std::u16string(20000, u'a');
  EXPECT_EQ(Fetched(packed, "Content-Encoding: gzip\r\n", true).DecodeText(Page()), expected);
  // A decoding without inflate leaves the compressed bytes as they are.
  EXPECT_EQ(Fetched(packed, "Content-Encoding: gzip\r\n", true).DecodeText(Raw(Charset::kAnsi)),
            BytesToText(packed, kCodePageAnsi));
  // Not flagged: not inflated even when the decoding inflates.
  EXPECT_EQ(Fetched(packed).DecodeText(Page()), BytesToText(packed, kCodePageAnsi));
}

// A body marked compressed that does not inflate at its first byte is the page as it came.
TEST(DecodeText, BodyThatIsNotCompressedAfterAllIsDecodedAsItCame) {
  const std::string page = "<html><title>" + kGbkChinese + "</title></html>";
  EXPECT_EQ(Fetched(page, "Content-Encoding: gzip\r\n", true).DecodeText(Page()),
            u"<html><title>中文</title></html>");
  // Raw deflate is inflated.
  z_stream stream{};
  ASSERT_EQ(deflateInit2_(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                          static_cast<int>(sizeof(z_stream))),
            Z_OK);
  std::string raw(256, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(page.data()));
  stream.avail_in = static_cast<uInt>(page.size());
  stream.next_out = reinterpret_cast<Bytef*>(raw.data());
  stream.avail_out = static_cast<uInt>(raw.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  raw.resize(stream.total_out);
  deflateEnd(&stream);
  EXPECT_EQ(Fetched(raw, "Content-Encoding: deflate\r\n", true).DecodeText(Page()),
            u"<html><title>中文</title></html>");
}

// A label for one of six character sets, in Content-Type or a <meta> near the top, comes before
// the detection; other labels leave the detection in charge.
TEST(DecodeText, DeclaredCharacterSetComesFirst) {
  const std::string big5 = "\xAC\xDB\xC3\xAF";             // 相簿
  const std::string gb18030 = "\xA2\xE3\x94\x39\xFC\x36";  // €😀
  const std::string sjis = "\x93\xFA\x96\x7B";             // 日本
  const std::string eucJp = "\xC6\xFC\xCB\xDC";            // 日本
  const std::string utf8 = "中文";
  struct Case {
    const char* name;
    std::string contentType;  // empty: no Content-Type header
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {"HeaderBig5", "text/html; charset=big5", big5, "相簿"},
      {"HeaderQuotedAnyCase", "text/html; Charset=\"BIG5-HKSCS\"", big5, "相簿"},
      {"HeaderGb18030", "text/html;charset=GB18030", gb18030, "€😀"},
      {"HeaderShiftJis", "text/html; charset=Shift_JIS", sjis, "日本"},
      {"HeaderEucJp", "text/html; charset=euc-jp", eucJp, "日本"},
      {"HeaderEucKr", "text/html; charset=ks_c_5601-1987", kEucKrKorean, "한국"},
      {"HeaderUtf8WithABadByte", "text/html; charset=utf-8", "中\xFF文", "中\xEF\xBF\xBD文"},
      {"MetaCharset", "text/html", "<meta charset=\"big5\"><title>" + big5,
       "<meta charset=\"big5\"><title>相簿"},
      {"MetaHttpEquiv", "",
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=shift_jis\">" + sjis,
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=shift_jis\">日本"},
      {"MetaUtf8WithABadByte", "", "<meta charset=utf-8>\xE4\xB8",
       "<meta charset=utf-8>\xEF\xBF\xBD"},
      // The header's own label, even one of the others, is the page's label: the meta is not read.
      {"HeaderLabelBeatsMeta", "text/html; charset=iso-8859-1", "<meta charset=big5>" + utf8,
       "<meta charset=big5>中文"},
      // Other labels: detection as before (UTF-8 when valid, else GBK).
      {"Latin1LabelIgnored", "text/html; charset=ISO-8859-1", utf8, "中文"},
      {"Windows1252MetaIgnored", "", "<meta charset=windows-1252>" + kGbkChinese,
       "<meta charset=windows-1252>中文"},
      {"MetaPastTheFirst4KIgnored", "",
       std::string(4096, ' ') + "<meta charset=big5>" + kGbkChinese,
       std::string(4096, ' ') + "<meta charset=big5>中文"},
  };
  for (const Case& c : cases) {
    const std::string headers =
        "HTTP/1.1 200 OK\r\n" +
        (c.contentType.empty() ? std::string() : "Content-Type: " + c.contentType + "\r\n") +
        "\r\n";
    EXPECT_EQ(ToUtf8(Fetched(c.body, headers).DecodeText(Page())), c.text) << c.name;
  }
}

TEST(DecodeText, TruncatedGzipPageGivesWhatCouldBeInflated) {
  std::string page;
  for (int i = 0; i < 4000; ++i) {
    page += "<img src=\"/p/" + std::to_string(i) + ".jpg\">";
  }
  const std::string packed = test::GzipBytes(page);
  const std::string cut = packed.substr(0, packed.size() / 2);
  bool ended = true;
  const std::string inflated = InflateBody(cut, ended);
  EXPECT_FALSE(ended);
  ASSERT_GT(inflated.size(), 1000u);
  EXPECT_EQ(page.compare(0, inflated.size(), inflated), 0);
  EXPECT_EQ(Fetched(cut, "gzip", true).DecodeText(Page()), FromUtf8(inflated));
}

// The page decoding done on all bytes at once: the whole body inflated, the character set
// chosen, the bytes converted and the entities decoded. DecodeText goes step by step and must give
// the same text.
std::u16string DecodedAtOnce(const HttpFetcher& fetcher, const TextDecoding& decoding) {
  std::string raw = fetcher.body;
  if (decoding.inflate && fetcher.compressed) {
    bool ended = false;
    bool rejected = false;
    std::string inflated = InflateBody(fetcher.body, ended, &rejected);
    if (!rejected) {
      raw = std::move(inflated);
    }
  }
  int codePage = ChooseCodePage(fetcher.responseHeaders, raw, decoding.charset);
  if (codePage == kCodePageUndecided) {
    codePage = IsUtf8(raw) ? kCodePageUtf8 : kCodePageAnsi;
  }
  std::u16string text = BytesToText(raw, codePage, decoding.ansi);
  DecodeEntities(text);
  return text;
}

// Pages of up to 1.5 MB, so that characters fall across the decoding steps and the decision
// for UTF-8 comes late: UTF-8 that turns out not to be, GBK that starts late, ASCII only, zero
// bytes, characters cut at the end, entities.
TEST(DecodeText, StepByStepGivesTheTextOfAllBytesAtOnce) {
  const std::string utf8 = "中文";
  const std::string pieces[] = {"<p>a</p>\n", "&amp;",    "lt;",  utf8,
                                kGbkChinese,  "\xE4\xB8", "\xFF", "\xF0\x9F\x98\x80",
                                kBig5Chinese, "&#39;"};
  struct Case {
    const char* name;
    std::string body;
  };
  std::vector<Case> cases = {
      {"Utf8ThenABadByteLate", std::string(1500000, 'a') + utf8 + "\xFF"},
      {"Utf8ThroughoutWithAnEntity",
       [&] {
         std::string page;
         while (page.size() < 1400000) {
           page += utf8 + "&amp;lt;x";
         }
         return page;
       }()},
      {"Utf8ThenGbkPastTheHold",
       [&] {
         std::string page;
         while (page.size() < 1200000) {
           page += utf8 + " ";
         }
         return page + kGbkChinese;
       }()},
      {"AsciiOnly", std::string(1300000, 'b')},
      {"GbkLate", std::string(700000, 'c') + kGbkChinese + std::string(100000, 'd')},
      {"ZeroByteThenABadByte", std::string(1100000, 'e') + utf8 + std::string(1, '\0') + "\xFF"},
      {"ZeroByteThenUtf8", std::string(70000, 'f') + std::string(1, '\0') + utf8},
      {"CutCharacterAtTheEnd", std::string(1100000, 'g') + utf8 + "\xE4\xB8"},
  };
  uint32_t seed = 7;
  for (int i = 0; i < 12; ++i) {
    std::string page;
    const size_t size = 20000 + static_cast<size_t>(i) * 120000;
    const bool utf8Only = i % 3 == 0;
    while (page.size() < size) {
      seed = seed * 1664525u + 1013904223u;
      page += utf8Only ? (seed >> 16) % 2 == 0 ? utf8 : pieces[0]
                       : pieces[(seed >> 16) % std::size(pieces)];
    }
    cases.push_back({"Random", page});
  }
  for (const char* ansi : {kDefaultAnsiEncoding, "windows-1252"}) {
    const AnsiCodePage ansiCodePage = AnsiCodePage::FromSetting(ansi);
    for (const Case& c : cases) {
      for (const Charset charset :
           {Charset::kDetect, Charset::kUtf8, Charset::kBig5, Charset::kAnsi}) {
        TextDecoding decoding = Inflated(charset);
        decoding.ansi = ansiCodePage;
        const HttpFetcher fetcher =
            Fetched(test::GzipBytes(c.body), "Content-Encoding: gzip\r\n", true);
        const std::u16string text = fetcher.DecodeText(decoding);
        ASSERT_EQ(text, DecodedAtOnce(fetcher, decoding))
            << c.name << " (" << c.body.size() << " bytes), charset " << static_cast<int>(charset)
            << ", " << ansi;
        if (charset == Charset::kDetect) {
          EXPECT_EQ(Fetched(c.body).DecodeText(decoding), text) << c.name << ", " << ansi;
        }
      }
    }
  }
}

// The text of a page is cut where it and the body would pass a page's bound together, however
// far its body inflates.
TEST(DecodeText, TextEndsAtTheCap) {
  const HttpFetcher bomb =
      Fetched(test::GzipBombBytes(300, 'A'), "Content-Encoding: gzip\r\n", true);
  bool cut = false;
  const std::u16string text = bomb.DecodeText(Page(), kMaxPageTextUnits, &cut);
  EXPECT_TRUE(cut);
  EXPECT_EQ(text.size(), (kMaxPageBytes - bomb.body.size()) / 2);
  EXPECT_EQ(text.size(), bomb.TextRoom());
  EXPECT_EQ(text.find_first_not_of(u'A'), std::u16string::npos);
}

// A page body just under its cap leaves its text the rest of the bound: the body and the text
// never hold more than a page's bound together, whatever the code page makes of a byte.
TEST(DecodeText, BodyAndTextStayWithinOneBound) {
  struct Case {
    const char* name;
    std::size_t bodyBytes;
    std::string headers;
    std::size_t units;  // of the text
    bool cut;
  };
  const std::size_t kMiB = std::size_t{1} << 20;
  const Case cases[] = {
      {"small", 1000, "", 1000, false},
      {"a third of the bound", kMaxPageBytes / 3, "", kMaxPageBytes / 3, false},
      {"just under the bound", kMaxPageBytes - 2 * kMiB, "", kMiB, true},
      {"at the bound", kMaxPageBytes, "", 0, true},
      {"UTF-8, just under", kMaxPageBytes - 2 * kMiB, "Content-Type: text/html; charset=utf-8\r\n",
       kMiB, true},
  };
  for (const Case& c : cases) {
    HttpFetcher fetcher;
    fetcher.responseHeaders = FromUtf8("HTTP/1.1 200 OK\r\n" + c.headers + "\r\n");
    fetcher.body.assign(c.bodyBytes, 'p');
    bool cut = false;
    const std::u16string text = fetcher.DecodeText(Page(), kMaxPageTextUnits, &cut);
    EXPECT_EQ(text.size(), c.units) << c.name;
    EXPECT_EQ(cut, c.cut) << c.name;
    EXPECT_LE(fetcher.body.size() + text.size() * sizeof(char16_t), kMaxPageBytes) << c.name;
  }
}

TEST(InflateBody, WrappersCorruptionAndTheOutputCap) {
  bool ended = false;
  EXPECT_EQ(InflateBody(test::GzipBytes("gzip body"), ended), "gzip body");
  EXPECT_TRUE(ended);

  std::string zlibBytes(128, '\0');
  uLongf zlibSize = zlibBytes.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(zlibBytes.data()), &zlibSize,
                     reinterpret_cast<const Bytef*>("zlib body"), 9),
            Z_OK);
  zlibBytes.resize(zlibSize);
  EXPECT_EQ(InflateBody(zlibBytes, ended), "zlib body");
  EXPECT_TRUE(ended);

  // Raw deflate (the zlib stream without its 2-byte header), as some servers send "deflate".
  bool rejected = true;
  EXPECT_EQ(InflateBody(zlibBytes.substr(2), ended, &rejected), "zlib body");
  EXPECT_TRUE(ended);
  EXPECT_FALSE(rejected);
  // Bytes that are no deflate stream at all fail at their start.
  for (const std::string& plain : {std::string("plain text"), std::string("<html><title>x")}) {
    EXPECT_EQ(InflateBody(plain, ended, &rejected), "") << plain;
    EXPECT_FALSE(ended) << plain;
    EXPECT_TRUE(rejected) << plain;
  }
  // A stream cut short is not rejected: what it gave is the text.
  EXPECT_EQ(InflateBody(zlibBytes.substr(0, 2), ended, &rejected), "");
  EXPECT_FALSE(rejected);
  EXPECT_EQ(InflateBody("", ended, &rejected), "");
  EXPECT_FALSE(ended);
  EXPECT_FALSE(rejected);

  // A stream that would inflate to more than the cap stops at the cap.
  z_stream stream{};
  ASSERT_EQ(deflateInit2_(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                          static_cast<int>(sizeof(z_stream))),
            Z_OK);
  std::string zeros(1 << 20, '\0');
  std::string bomb;
  char out[65536];
  const std::size_t total = kMaxInflatedBytes + (4u << 20);
  for (std::size_t fed = 0; fed < total; fed += zeros.size()) {
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(zeros.size());
    const int flush = fed + zeros.size() >= total ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof(out);
      deflate(&stream, flush);
      bomb.append(out, sizeof(out) - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  const std::string inflated = InflateBody(bomb, ended);
  EXPECT_FALSE(ended);
  EXPECT_EQ(inflated.size(), kMaxInflatedBytes);
}

TEST(BytesToText, CodePagesReplacementAndUnknownPages) {
  EXPECT_EQ(BytesToText(kGbkChinese, kCodePageGbk), u"中文");
  EXPECT_EQ(BytesToText(kGbkChinese, kCodePageAnsi), u"中文");
  EXPECT_EQ(BytesToText(kBig5Chinese, kCodePageBig5), u"中文");
  EXPECT_EQ(BytesToText(kEucKrKorean, kCodePageEucKr), u"한국");
  EXPECT_EQ(BytesToText(kEucKrKorean, 949), u"한국");
  EXPECT_EQ(BytesToText("\xF0\x9F\x98\x80", kCodePageUtf8), u"\U0001F600");
  EXPECT_EQ(BytesToText("a\x80", kCodePageGbk), u"a€");  // Windows' 936 maps 0x80 to the euro
  // Invalid bytes become replacement characters, never an error.
  EXPECT_EQ(BytesToText("a\xFF\xFE"
                        "b",
                        kCodePageUtf8),
            u"a\uFFFD\uFFFDb");
  const std::u16string cutGbk = BytesToText("a\xD6", kCodePageGbk);
  ASSERT_EQ(cutGbk.size(), 2u);
  EXPECT_EQ(cutGbk[0], u'a');
  EXPECT_EQ(BytesToText("abc", 12345678), u"");
  EXPECT_EQ(BytesToText("abc", -1), u"");
  EXPECT_EQ(BytesToText("", kCodePageUtf8), u"");
  EXPECT_EQ(BytesToText(std::string("\0abc", 4), kCodePageGbk), u"");
}

// A damaged UTF-8 page decodes the same whichever way it goes: the page decoding (labelled
// UTF-8, or detected), the code-page conversion and the edge conversion for paths and terminal.
TEST(BytesToText, DamagedUtf8GivesTheSameTextOnEveryPath) {
  const char* const damaged[] = {"\xe4\xb8<b>", "a\xe4\x41\xf0\x9f\x98", "\xed\xa0\x80x\xc0\xaf",
                                 "\xe4\xb8\x8b\xff\xe8\xbd"};
  for (const char* bytes : damaged) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    const std::u16string expected = FromUtf8(bytes);
    EXPECT_NE(expected.find(u'\uFFFD'), std::u16string::npos);
    EXPECT_EQ(BytesToText(bytes, kCodePageUtf8), expected);
    EXPECT_EQ(Fetched(bytes).DecodeText(Inflated(Charset::kUtf8)), expected);
  }
}

// Pure-ASCII text of these code pages is widened directly; it must match what the converters
// give for the same bytes in mixed text.
TEST(BytesToText, AsciiBytesMatchTheConverters) {
  std::string ascii;
  for (int byte = 1; byte < 0x80; ++byte) {
    ascii += static_cast<char>(byte);
  }
  const std::u16string widened(ascii.begin(), ascii.end());
  struct Case {
    int codePage;
    std::string nonAscii;
    std::u16string text;
  };
  const Case cases[] = {{kCodePageGbk, kGbkChinese, u"中文"},
                        {kCodePageBig5, kBig5Chinese, u"中文"},
                        {kCodePageEucKr, kEucKrKorean, u"한국"},
                        {kCodePageUtf8, "\xE4\xB8\xAD", u"中"}};
  for (const Case& c : cases) {
    EXPECT_EQ(BytesToText(ascii, c.codePage), widened) << c.codePage;
    EXPECT_EQ(BytesToText(ascii + c.nonAscii, c.codePage), widened + c.text) << c.codePage;
  }
  for (const char* name : {"GBK", kDefaultAnsiEncoding}) {
    const AnsiCodePage ansi = AnsiCodePage::FromSetting(name);
    EXPECT_EQ(BytesToText(ascii, kCodePageAnsi, ansi), widened) << name;
    EXPECT_EQ(BytesToText(ascii + kGbkChinese, kCodePageAnsi, ansi), widened + u"中文") << name;
  }
  // Not every code page keeps ASCII: EBCDIC turns these bytes into other letters.
  EXPECT_EQ(BytesToText("\xC1\xC2", 37), u"AB");
  EXPECT_NE(BytesToText("AB", 37), u"AB");
}

TEST(AnsiCodePage, NamesOrNumbersAndUnknownOnesAreIgnored) {
  AnsiCodePage ansi;
  EXPECT_TRUE(ansi.Set("950"));
  EXPECT_EQ(BytesToText(kBig5Chinese, kCodePageAnsi, ansi), u"中文");
  EXPECT_FALSE(ansi.Set("no-such-encoding"));
  EXPECT_EQ(BytesToText(kBig5Chinese, kCodePageAnsi, ansi), u"中文");
  EXPECT_TRUE(ansi.Set("UTF-8"));
  EXPECT_EQ(BytesToText("\xE4\xB8\xAD", kCodePageAnsi, ansi), u"中");
  EXPECT_TRUE(ansi.Set(kDefaultAnsiEncoding));
  EXPECT_EQ(BytesToText(kGbkChinese, kCodePageAnsi, ansi), u"中文");
  EXPECT_TRUE(ansi.Set("936"));
  EXPECT_EQ(BytesToText(kGbkChinese, kCodePageAnsi, ansi), u"中文");
  EXPECT_FALSE(ansi.Set("0"));
  EXPECT_FALSE(ansi.Set(""));
  EXPECT_EQ(ansi, AnsiCodePage());
  EXPECT_EQ(AnsiCodePage::FromSetting("no-such-encoding"), AnsiCodePage());
}

// Two decodings with different ANSI code pages read the same body each its own way, at the same
// time on several threads: nothing one of them chooses reaches the other.
TEST(AnsiCodePage, EachDecodingHasItsOwn) {
  const HttpFetcher gbk = Fetched("<p>" + kGbkChinese + "</p>");
  const HttpFetcher big5 = Fetched("<p>" + kBig5Chinese + "</p>");
  const TextDecoding asGbk = Page(AnsiCodePage::FromSetting("936"));
  const TextDecoding asBig5 = Page(AnsiCodePage::FromSetting("950"));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const bool first = (t + i) % 2 == 0;
        const std::u16string text = first ? gbk.DecodeText(asGbk) : big5.DecodeText(asBig5);
        wrong += text == u"<p>中文</p>" ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_NE(gbk.DecodeText(asBig5), u"<p>中文</p>");
}

TEST(IsUtf8, LenientOnePassTest) {
  struct Case {
    std::string bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"", false},
      {"plain ascii", false},
      {"\xE4\xB8\xAD", true},
      {"ab\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", true},                  // overlong forms are not rejected
      {"\xF8\x88\x80\x80\x80", true},      // the old five-byte form
      {"\xFC\x84\x80\x80\x80\x80", true},  // and the six-byte form
      {"\xFE\x80\x80\x80\x80", true},      // FE and FF expect four continuation bytes
      {"\xE4\xB8", false},                 // ends inside a character
      {"\x80", false},                     // a continuation byte first
      {"a\xBF", false},
      {"\xE4\x41\xAD", false},  // a non-continuation byte inside a character
      {kGbkChinese, false},
      {std::string("\0\xC3\xA9", 3), true},
  };
  for (const Case& c : cases) {
    std::string hex;
    for (const char byte : c.bytes) {
      hex += std::to_string(static_cast<unsigned char>(byte)) + " ";
    }
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << hex;
  }
}

TEST(TextToGbk, ChineseTextAndMissingCharacters) {
  EXPECT_EQ(TextToGbk(u"中文"), kGbkChinese);
  EXPECT_EQ(TextToGbk(u"http://a/图片.jpg"), "http://a/\xCD\xBC\xC6\xAC.jpg");
  EXPECT_EQ(TextToGbk(u"a\U0001F600b"), "a?b");  // GBK has no emoji
  EXPECT_EQ(TextToGbk(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(TextToGbk(u""), "");
  EXPECT_EQ(BytesToText(TextToGbk(u"下载结束"), kCodePageGbk), u"下载结束");
}

}  // namespace
}  // namespace tarnwick
