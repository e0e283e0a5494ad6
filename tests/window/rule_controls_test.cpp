/*
 * Checks how texts move between the window's controls and a RuleSet, in both directions, on an
 * in-memory window. FillAll types a known text into twelve controls; ReadRuleSet and
 * ReadJobRequest turn them into a record, while ShowRuleSet and ResetKeywordControls write the
 * eight keyword boxes back. The order tests use a window that logs control ids as they are touched
 * and compare the whole log, so an extra, missing or repeated access fails too. FillAll writes
 * through the same window, so a test that compares writes must clear that log after the filling.
 */
#include "window/rule_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/network.h"
#include "text/unicode.h"
#include "window/control_ids.h"
#include "window/window_job_observer.h"
#include "window/window_ops.h"

namespace tarnwick {
namespace {

// A window that also records, across all controls, which were read and written in which order.
class RecordingWindow : public MemoryWindow {
 public:
  // Logs each call, not each control: a control read twice stands in the list twice.
  std::u16string GetText(int controlId) override {
    reads.push_back(controlId);
    return MemoryWindow::GetText(controlId);
  }
  void SetText(int controlId, std::u16string_view text) override {
    // Keeps a copy of the text, since the view need not outlive the call.
    writes.emplace_back(controlId, std::u16string(text));
    MemoryWindow::SetText(controlId, text);
  }

  std::vector<int> reads;
  std::vector<std::pair<int, std::u16string>> writes;
};

// Blanks at the ends and single quotes are there on purpose: trimming or escaping on the way into
// a record would change them. The save path and the follow count are not filled; a test that needs
// them sets them itself.
void FillAll(WindowOps& window) {
  window.SetText(ctl::kPageUrl, u" http://h/(*)'.html ");
  window.SetText(ctl::kRangeFrom, u"3");
  window.SetText(ctl::kRangeTo, u"4294967295");
  window.SetText(ctl::kWildcardWidth, u"2");
  window.SetText(ctl::kStart, u" <img src='");
  window.SetText(ctl::kEnd, u"' ");
  window.SetText(ctl::kInclude, u"inc'");
  window.SetText(ctl::kExclude, u"exc");
  window.SetText(ctl::kOld, u"a|b");
  window.SetText(ctl::kNew, u"x|'y'");
  window.SetText(ctl::kHtmlStart, u"<body>");
  window.SetText(ctl::kHtmlEnd, u"</body>");
}

TEST(ReadRuleSetTest, EveryFieldFromItsControlInOrder) {
  RecordingWindow window;
  FillAll(window);
  RuleSet record;
  // No control holds the id or the name, so both are set beforehand to show that reading leaves
  // them as they were.
  record.id = 42;
  record.name = u"kept";
  ReadRuleSet(window, record);

  EXPECT_EQ(record.id, 42);
  EXPECT_EQ(record.name, u"kept");
  EXPECT_EQ(record.range.pageUrl, u" http://h/(*)'.html ");  // as typed, not trimmed
  EXPECT_EQ(record.range.rangeFrom, 3u);
  // 4294967295 is 2^32 - 1, the largest number the field can hold.
  EXPECT_EQ(record.range.rangeTo, 4294967295u);
  EXPECT_EQ(record.range.wildcardWidth, 2);
  EXPECT_EQ(record.kstart, u" <img src='");
  EXPECT_EQ(record.kend, u"' ");
  EXPECT_EQ(record.kinclude, u"inc'");
  EXPECT_EQ(record.kexclude, u"exc");
  EXPECT_EQ(record.kold, u"a|b");
  EXPECT_EQ(record.knew, u"x|'y'");
  EXPECT_EQ(record.htmlstart, u"<body>");
  EXPECT_EQ(record.htmlend, u"</body>");

  // The three numbers are read before the address, although FillAll types the address first, so
  // this order is that of ReadRuleSet itself.
  const std::vector<int> order = {ctl::kRangeFrom, ctl::kRangeTo,   ctl::kWildcardWidth,
                                  ctl::kPageUrl,   ctl::kStart,     ctl::kEnd,
                                  ctl::kInclude,   ctl::kExclude,   ctl::kOld,
                                  ctl::kNew,       ctl::kHtmlStart, ctl::kHtmlEnd};
  EXPECT_EQ(window.reads, order);
}

// Quotes are texts like any other: the rule database binds what was typed.
TEST(ReadRuleSetTest, QuotesAreReadAsTyped) {
  MemoryWindow window;
  FillAll(window);
  window.SetText(ctl::kStart, u"it's");
  window.SetText(ctl::kNew, u"a'b");
  // Two quotes must come back as two, neither folded into one nor doubled to four.
  window.SetText(ctl::kHtmlEnd, u"''");

  RuleSet record;
  record.name = u"o'name";
  ReadRuleSet(window, record);
  EXPECT_EQ(record.kstart, u"it's");
  EXPECT_EQ(record.knew, u"a'b");
  EXPECT_EQ(record.kend, u"' ");
  EXPECT_EQ(record.kinclude, u"inc'");
  EXPECT_EQ(record.htmlend, u"''");
  EXPECT_EQ(record.range.pageUrl, u" http://h/(*)'.html ");
  EXPECT_EQ(record.name, u"o'name");
}

// The same text goes into both range boxes and the width box, which differ in size: 32 bits
// against 8. So 260 = 256 + 4 gives a width of 4, 256 gives 0, and 4294967295 gives 255.
TEST(ReadRuleSetTest, NumbersFromControlText) {
  struct Case {
    std::u16string text;
    uint32_t number;
    uint8_t width;
  };
  // Leading blanks are skipped and reading stops at the first character that is no digit: "12px"
  // gives 12, "-5" gives 0. A number beyond 32 bits becomes 0 and is not held to the maximum.
  const Case cases[] = {
      {u"", 0, 0},
      {u"abc", 0, 0},
      {u"260", 260, 4},  // the width keeps the low 8 bits
      {u"255", 255, 255},
      {u"256", 256, 0},
      {u"007", 7, 7},
      {u" 12", 12, 12},
      {u"12px", 12, 12},
      {u"-5", 0, 0},
      {u"4294967295", 4294967295u, 255},
      {u"4294967296", 0, 0},  // too large for 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    MemoryWindow window;
    window.SetText(ctl::kRangeFrom, c.text);
    window.SetText(ctl::kRangeTo, c.text);
    window.SetText(ctl::kWildcardWidth, c.text);
    RuleSet record;
    ReadRuleSet(window, record);
    EXPECT_EQ(record.range.rangeFrom, c.number);
    EXPECT_EQ(record.range.rangeTo, c.number);
    EXPECT_EQ(record.range.wildcardWidth, c.width);
    EXPECT_EQ(ParseUnsignedNumber(c.text), c.number);
  }
}

TEST(ResetKeywordControlsTest, DefaultsInOrderRangeUntouched) {
  RecordingWindow window;
  FillAll(window);
  // Drops the twelve writes of FillAll, so that the log holds those of the reset alone.
  window.writes.clear();
  ResetKeywordControls(window);

  // The six empty texts are expected as writes as well: without them the old filters and
  // replacements would stay in their boxes.
  const std::vector<std::pair<int, std::u16string>> expected = {
      {ctl::kStart, u"src=\""}, {ctl::kEnd, u"\""}, {ctl::kInclude, u""},   {ctl::kExclude, u""},
      {ctl::kOld, u""},         {ctl::kNew, u""},   {ctl::kHtmlStart, u""}, {ctl::kHtmlEnd, u""},
  };
  EXPECT_EQ(window.writes, expected);
  EXPECT_EQ(window.GetText(ctl::kPageUrl), u" http://h/(*)'.html ");
  EXPECT_EQ(window.GetText(ctl::kRangeFrom), u"3");
  EXPECT_EQ(window.GetText(ctl::kRangeTo), u"4294967295");
  EXPECT_EQ(window.GetText(ctl::kWildcardWidth), u"2");
}

TEST(ShowRuleSetTest, EightKeywordsInOrderRangeUntouched) {
  RecordingWindow window;
  FillAll(window);
  window.writes.clear();
  RuleSet record;
  // Address and start number differ from what FillAll typed, so showing them by mistake would be
  // seen in the texts checked below.
  record.range.pageUrl = u"http://other/";
  record.range.rangeFrom = 9;
  record.kstart = u"s";
  record.kend = u"e";
  record.kinclude = u"i";
  record.kexclude = u"x";
  record.kold = u"o";
  record.knew = u"n";
  record.htmlstart = u"hs";
  record.htmlend = u"he";
  ShowRuleSet(window, record);

  const std::vector<std::pair<int, std::u16string>> expected = {
      {ctl::kStart, u"s"}, {ctl::kEnd, u"e"}, {ctl::kInclude, u"i"},    {ctl::kExclude, u"x"},
      {ctl::kOld, u"o"},   {ctl::kNew, u"n"}, {ctl::kHtmlStart, u"hs"}, {ctl::kHtmlEnd, u"he"},
  };
  EXPECT_EQ(window.writes, expected);
  EXPECT_EQ(window.GetText(ctl::kPageUrl), u" http://h/(*)'.html ");
  EXPECT_EQ(window.GetText(ctl::kRangeFrom), u"3");

  // What is shown reads back unchanged.
  RuleSet back;
  ReadRuleSet(window, back);
  EXPECT_EQ(back.kstart, record.kstart);
  EXPECT_EQ(back.htmlend, record.htmlend);
}

TEST(RuleSetTest, TheAutomaticRuleSetIsToldByItsMarker) {
  const RuleSet automatic = AutomaticRuleSet();
  EXPECT_TRUE(IsAutomaticRuleSet(automatic));
  EXPECT_EQ(automatic.name, u"自动识别（网页中的图片）");
  EXPECT_TRUE(automatic.kinclude.empty() && automatic.htmlend.empty());
  RuleSet literal;
  // The default keywords are literal ones, so a set that holds them is not automatic.
  literal.kstart = kDefaultKstart;
  literal.kend = kDefaultKend;
  EXPECT_FALSE(IsAutomaticRuleSet(literal));
  literal.kstart = kAutomaticKeyword;  // one marker is a literal keyword like any other
  EXPECT_FALSE(IsAutomaticRuleSet(literal));
}

// The automatic rule set goes through the controls and back as itself; one box with its caption
// typed into it is a literal keyword like any other.
TEST(ShowRuleSetTest, TheAutomaticRuleSetRoundTripsThroughTheControls) {
  MemoryWindow window;
  RuleSet automatic = AutomaticRuleSet();
  // A filter beside the two markers shows that the other keywords survive the round trip.
  automatic.kinclude = u".jpg";
  ShowRuleSet(window, automatic);
  // The box shows a caption in place of the stored marker, and ReadRuleSet has to turn it back
  // when both boxes show it.
  EXPECT_EQ(window.GetText(ctl::kStart), kAutomaticKeywordShown);
  EXPECT_FALSE(window.Enabled(ctl::kStart));
  EXPECT_FALSE(window.Enabled(ctl::kEnd));
  RuleSet read;
  ReadRuleSet(window, read);
  EXPECT_TRUE(IsAutomaticRuleSet(read));
  EXPECT_EQ(read.kinclude, u".jpg");

  // Only the end box changes. The start box still shows the caption, which now reads as plain text
  // into kstart.
  window.SetText(ctl::kEnd, u"\"");
  ReadRuleSet(window, read);
  EXPECT_FALSE(IsAutomaticRuleSet(read));
  EXPECT_EQ(read.kstart, kAutomaticKeywordShown);

  // The two boxes are still disabled from the automatic set; showing a literal one must enable
  // them again.
  RuleSet literal;
  literal.kstart = u"href=\"";
  literal.kend = u"\"";
  ShowRuleSet(window, literal);
  EXPECT_TRUE(window.Enabled(ctl::kStart));
  EXPECT_TRUE(window.Enabled(ctl::kEnd));
}

// The request of a run: the rule set as ReadRuleSet reads it, the save path as typed, and the
// pages to follow by their "next" links as a number, held to kMaxFollowNext.
TEST(ReadJobRequestTest, TheControlsGiveTheRequest) {
  NetworkSession network;
  // Text that is no number means no page to follow. 100000 passes unchanged, so the limit lies no
  // lower than that, while the largest 32-bit number is cut to it.
  const std::pair<const char16_t*, uint32_t> follows[] = {
      {u"", 0}, {u"5", 5}, {u"abc", 0}, {u"100000", 100000}, {u"4294967295", kMaxFollowNext}};
  for (const auto& [typed, pages] : follows) {
    MemoryWindow window;
    FillAll(window);
    window.SetText(ctl::kSavePath, u" ~/pics ");
    window.SetText(ctl::kFollowNext, typed);
    const JobRequest request = ReadJobRequest(window, AppSettings{}, AppConfig{}, u"/s/", network);
    EXPECT_EQ(request.rules.kstart, u" <img src='");
    EXPECT_EQ(request.rules.range.rangeFrom, 3u);
    // The blanks around the path stay in the request.
    EXPECT_EQ(request.saveFolder, u" ~/pics ");
    EXPECT_EQ(request.startFolder, u"/s/");
    // The request points to the caller's session, which therefore has to outlive it.
    EXPECT_EQ(request.network, &network);
    EXPECT_EQ(request.followNext, pages) << ToUtf8(typed);
  }
}
}  // namespace
}  // namespace tarnwick
