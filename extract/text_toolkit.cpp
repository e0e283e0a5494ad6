/*
 * Searches, cuts, splits and replaces page text by keyword, turns relative addresses into full
 * ones, and makes names and time texts. Many of the functions edit the caller's string in place,
 * so one call's result is the next one's input. ReplaceAlternatives rests on CountOccurrences and
 * ReplaceAll; CleanFileName runs the entity, space and character helpers in a fixed order and can
 * fall back on the clock. A keyword that is not found is no error: the text stays as it was or an
 * empty result comes back.
 */
#include "extract/text_toolkit.h"

#include <array>
#include <ctime>

#include "extract/unicode.h"

namespace tarnwick {

// Covers the no-break space (U+00A0) and the ideographic space (U+3000) as well as ASCII blanks.
// The range in the default branch stops at U+200A, so a zero width space (U+200B) is not trimmed.
bool IsWhiteSpace(char16_t c) {
  switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

void TrimWhiteSpace(std::u16string& text) {
  size_t end = text.size();
  while (end > 0 && IsWhiteSpace(text[end - 1])) {
    --end;
  }
  size_t begin = 0;
  while (begin < end && IsWhiteSpace(text[begin])) {
    ++begin;
  }
  if (begin != 0 || end != text.size()) {
    text = text.substr(begin, end - begin);
  }
}

// Hits do not overlap, as the search resumes behind each one: "aa" is counted once in "aaa".
size_t CountOccurrences(std::u16string_view text, std::u16string_view key) {
  if (key.empty()) {
    return 0;
  }
  size_t count = 0;
  for (size_t pos = text.find(key); pos != std::u16string_view::npos;
       pos = text.find(key, pos + key.size())) {
    ++count;
  }
  return count;
}

void ReplaceAll(std::u16string& target, std::u16string_view from, std::u16string_view to) {
  if (from.empty()) {
    return;
  }
  // Hits are looked for in the old text only, so inserted text is not searched again: replacing
  // "a" by "aa" in "aa" gives "aaaa" and ends. The view points into target, which must therefore
  // stay unchanged until the last piece is copied.
  const std::u16string_view view(target);
  size_t pos = view.find(from);
  if (pos == std::u16string_view::npos) {
    return;
  }
  std::u16string out;
  out.reserve(target.size());
  size_t done = 0;
  while (pos != std::u16string_view::npos) {
    out.append(view.substr(done, pos - done));
    out.append(to);
    done = pos + from.size();
    pos = view.find(from, done);
  }
  out.append(view.substr(done));
  target = std::move(out);
}

// Eats text as it goes, so that repeated calls walk through it: with "[" and "]", "x[a]y[b]" gives
// "a" and leaves "a]y[b]", and the next call gives "b". Without startKey text is untouched;
// without endKey it has already lost everything up to and including startKey. Both return empty,
// as does a match with nothing in it.
std::u16string TakeBetween(std::u16string& text, std::u16string_view startKey,
                           std::u16string_view endKey) {
  const size_t start = std::u16string_view(text).find(startKey);
  if (start == std::u16string_view::npos) {
    return {};
  }
  text.erase(0, start + startKey.size());
  const size_t end = std::u16string_view(text).find(endKey);
  if (end == std::u16string_view::npos) {
    return {};
  }
  return text.substr(0, end);
}

// Gives one piece more than there are hits and keeps empty ones: "a,,b" split at "," gives "a", ""
// and "b".
std::vector<std::u16string> SplitByKeyword(std::u16string_view text, std::u16string_view key) {
  std::vector<std::u16string> pieces;
  if (key.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t begin = 0;
  for (size_t pos = text.find(key); pos != std::u16string_view::npos;
       pos = text.find(key, begin)) {
    pieces.emplace_back(text.substr(begin, pos - begin));
    begin = pos + key.size();
  }
  pieces.emplace_back(text.substr(begin));
  return pieces;
}

namespace {

// The parts are views into list, so its characters must outlive them.
std::vector<std::u16string_view> SplitAtBars(std::u16string_view list) {
  std::vector<std::u16string_view> parts;
  size_t begin = 0;
  for (size_t pos = list.find(u'|'); pos != std::u16string_view::npos;
       pos = list.find(u'|', begin)) {
    parts.push_back(list.substr(begin, pos - begin));
    begin = pos + 1;
  }
  parts.push_back(list.substr(begin));
  return parts;
}

}  // namespace

// With equally many bars the lists pair up by position, otherwise both are taken as plain text,
// bars included. The pairs run one after another on the same string, so "a|b" to "b|c" turns "a"
// into "b" and then "c".
void ReplaceAlternatives(std::u16string& target, std::u16string_view oldList,
                         std::u16string_view newList) {
  if (CountOccurrences(oldList, u"|") != CountOccurrences(newList, u"|")) {
    ReplaceAll(target, oldList, newList);
    return;
  }
  const auto olds = SplitAtBars(oldList);
  const auto news = SplitAtBars(newList);
  // Equal bar counts make both lists equally long, which keeps news[i] in range.
  for (size_t i = 0; i < olds.size(); ++i) {
    ReplaceAll(target, olds[i], news[i]);
  }
}

// An empty key is found at position 0: here nothing is cut, while CutBefore then clears the text.
void CutAfter(std::u16string& text, std::u16string_view key) {
  const size_t pos = std::u16string_view(text).find(key);
  if (pos != std::u16string_view::npos) {
    text.erase(0, pos + key.size());
  }
}

void CutBefore(std::u16string& text, std::u16string_view key) {
  const size_t pos = std::u16string_view(text).find(key);
  if (pos != std::u16string_view::npos) {
    text.resize(pos);
  }
}

std::u16string ResolveAddress(std::u16string_view pageAddress, std::u16string_view address) {
  if (address.substr(0, 4) == u"http") {
    return std::u16string(address);
  }
  // The page's last part is dropped with its slash, which is put back below if address brings
  // none: "h/x/p.html" and "a.png" give "h/x/a.png".
  const size_t slash = pageAddress.rfind(u'/');
  std::u16string out(slash == std::u16string_view::npos ? std::u16string_view()
                                                        : pageAddress.substr(0, slash));
  if (address.empty() || address.front() != u'/') {
    out.push_back(u'/');
  }
  out.append(address);
  return out;
}

void DecodeEntities(std::u16string& text) {
  if (text.find(u'&') == std::u16string::npos) {
    return;
  }
  static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 7> kEntities{{
      {u"&quot;", u"\""},
      {u"&amp;", u"&"},
      {u"&lt;", u"<"},
      {u"&gt;", u">"},
      {u"&nbsp;", u" "},
      {u"&hellip;", u"\u2026"},
      {u"&#39;", u"'"},
  }};
  for (const auto& [entity, replacement] : kEntities) {
    ReplaceAll(text, entity, replacement);
  }
}

namespace {

void EraseChar(std::u16string& text, char16_t c) {
  std::erase(text, c);
}

void TrimChar(std::u16string& text, char16_t c) {
  const size_t begin = text.find_first_not_of(c);
  if (begin == std::u16string::npos) {
    text.clear();
    return;
  }
  // Cannot fail, since begin has already found a character other than c.
  const size_t end = text.find_last_not_of(c);
  text = text.substr(begin, end - begin + 1);
}

void CollapseSpaces(std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u' ' && !out.empty() && out.back() == u' ') {
      continue;
    }
    out.push_back(c);
  }
  text = std::move(out);
}

}  // namespace

// Entities are decoded first because they can produce characters that are erased below ("&lt;")
// and spaces to collapse ("&nbsp;"). The second trim is needed because dropping outer dots can
// bare blanks: ". a ." becomes " a " and then "a". Without useFallback the result may be empty.
void CleanFileName(std::u16string& text, bool useFallback) {
  DecodeEntities(text);
  CollapseSpaces(text);
  TrimWhiteSpace(text);
  for (char16_t c : std::u16string_view(u"\r\n\\/:*?\"<>|")) {
    EraseChar(text, c);
  }
  for (char16_t& c : text) {
    if (c == u'\t') {
      c = u'_';
    }
  }
  EraseChar(text, 0x0007);
  TrimChar(text, u'.');
  TrimWhiteSpace(text);
  if (useFallback && (text.empty() || text.size() >= 1000)) {
    text = FormatLocalTime(u"%Y%m%d%H%M%S", NowSeconds());
  }
}

// Swaps characters one for one, so "a/b" becomes "a_b", where CleanFileName would give "ab".
void SanitizeAddressName(std::u16string& text) {
  TrimWhiteSpace(text);
  for (char16_t& c : text) {
    switch (c) {
      case u'\r':
      case u'\n':
      case u'\\':
      case u'/':
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
      case u'|':
      case 0x0007:
        c = u'_';
        break;
      default:
        break;
    }
  }
}

std::u16string FormatLocalTime(std::u16string_view pattern, int64_t time) {
  // localtime_r is not bound to read the time zone setting itself, so tzset runs once, on the
  // first call.
  static const bool zoneRead = (tzset(), true);
  (void)zoneRead;
  const auto t = static_cast<std::time_t>(time);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) {
    return {};
  }
  const std::string format = ToUtf8(pattern);
  std::array<char, 512> buffer{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &local);
#pragma GCC diagnostic pop
  // strftime returns 0 when the text does not fit the buffer, whose contents are then undefined,
  // and also when the text is empty.
  if (n == 0) {
    return {};
  }
  std::u16string out = FromUtf8(std::string_view(buffer.data(), n));
  // The limit counts UTF-16 units, not bytes: 127 pass, 128 give an empty result.
  if (out.size() > 127) {
    return {};
  }
  return out;
}

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace tarnwick
