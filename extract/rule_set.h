#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// Which pages a run fetches: one address, or an address with "(*)" filled with the numbers
// rangeFrom..rangeTo (inclusive), zero-filled to wildcardWidth digits.
struct PageRange {
  std::u16string pageUrl;
  uint32_t rangeFrom = 0;
  uint32_t rangeTo = 0;
  uint8_t wildcardWidth = 0;
};

// One rule set (a "类型") plus the page range it runs with. The rule store keeps id, name and the
// eight keyword texts; the range comes from the front end (the window's controls, the command
// line's options).
struct RuleSet {
  int32_t id = 0;
  std::u16string name;
  PageRange range;
  std::u16string kstart;
  std::u16string kend;
  std::u16string kinclude;
  std::u16string kexclude;
  std::u16string kold;
  std::u16string knew;
  std::u16string htmlstart;
  std::u16string htmlend;
};

inline constexpr char16_t kDefaultKstart[] = u"src=\"";
inline constexpr char16_t kDefaultKend[] = u"\"";

// The automatic rule set (FindPagePictures of extract/picture_finder.h in place of the literal
// keywords) is stored like any other, with this text as both its start and end keyword: U+FDD0
// is a Unicode noncharacter, which no page and no typed keyword holds, so no literal rule set
// can be taken for it, and the table's format stays as it is. Its other six keywords work as
// for any rule set.
inline constexpr char16_t kAutomaticKeyword[] = u"\uFDD0auto";
inline constexpr char16_t kAutomaticRuleSetName[] = u"自动识别（网页中的图片）";
// How the marker keywords are shown to the user (a list of the rule sets' keywords, the
// window's keyword boxes).
inline constexpr char16_t kAutomaticKeywordShown[] = u"（自动识别）";

// Whether record is the automatic rule set (both keywords kAutomaticKeyword).
bool IsAutomaticRuleSet(const RuleSet& record);

// The automatic rule set as it is shipped: kAutomaticRuleSetName, both keywords the marker, the
// six others empty (id 0: the database gives it one).
RuleSet AutomaticRuleSet();

}  // namespace tarnwick
