#include "text/text_toolkit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ctime>

#include "text/unicode.h"

namespace tarnwick {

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

namespace {

// Eight code units compared at once; the compiler maps this onto the target's vector unit
// (SSE2 on x86-64, NEON on arm64) or plain words.
using Units8 = uint16_t __attribute__((vector_size(16)));
using Lanes8 = int16_t __attribute__((vector_size(16)));  // a comparison: -1 or 0 per lane
constexpr size_t kLanes = 8;
constexpr size_t kVectorsPerStep = 4;
constexpr size_t kStepUnits = kLanes * kVectorsPerStep;

Units8 Broadcast(char16_t unit) {
  Units8 units{};
  for (size_t k = 0; k < kLanes; ++k) {
    units[k] = unit;
  }
  return units;
}

Units8 LoadUnits(const char16_t* at) {
  Units8 units;
  std::memcpy(&units, at, sizeof units);
  return units;
}

bool AnyLane(Lanes8 lanes) {
  uint64_t words[2];
  static_assert(sizeof words == sizeof lanes);
  std::memcpy(words, &lanes, sizeof words);
  return (words[0] | words[1]) != 0;
}

// The leftmost of the starts base + lane, for the lanes set in hits, where key stands in full.
size_t FirstMatch(Lanes8 hits, const char16_t* data, size_t base, std::u16string_view key) {
  const auto matches = [&](size_t at) { return std::u16string_view(data + at, key.size()) == key; };
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t words[2];
    std::memcpy(words, &hits, sizeof words);
    for (size_t w = 0; w < 2; ++w) {
      // Lane k of this word holds bits 16k .. 16k + 15.
      for (uint64_t bits = words[w]; bits != 0;) {
        const int bit = std::countr_zero(bits);
        const size_t at = base + w * 4 + static_cast<size_t>(bit / 16);
        if (matches(at)) {
          return at;
        }
        bits &= ~(uint64_t{0xFFFF} << (bit & ~15));
      }
    }
  } else {
    for (size_t k = 0; k < kLanes; ++k) {
      if (hits[k] != 0 && matches(base + k)) {
        return base + k;
      }
    }
  }
  return std::u16string_view::npos;
}

}  // namespace

size_t FindKey(std::u16string_view text, std::u16string_view key, size_t from) {
  const size_t n = text.size();
  const size_t m = key.size();
  if (m == 0 || from > n || n - from < m + kStepUnits) {
    return text.find(key, from);
  }
  // Candidates are the starts where both the first and the last unit of key match; only they
  // are compared in full. A step looks at the starts i .. i + kStepUnits - 1.
  const char16_t* const data = text.data();
  const Units8 first = Broadcast(key.front());
  const Units8 last = Broadcast(key.back());
  const size_t lastStart = n - m;
  size_t i = from;
  for (; i + kStepUnits - 1 <= lastStart; i += kStepUnits) {
    Lanes8 hits[kVectorsPerStep];
    for (size_t v = 0; v < kVectorsPerStep; ++v) {
      const char16_t* const at = data + i + v * kLanes;
      hits[v] = (LoadUnits(at) == first) & (LoadUnits(at + m - 1) == last);
    }
    if (!AnyLane((hits[0] | hits[1]) | (hits[2] | hits[3]))) {
      continue;
    }
    for (size_t v = 0; v < kVectorsPerStep; ++v) {
      const size_t found = FirstMatch(hits[v], data, i + v * kLanes, key);
      if (found != std::u16string_view::npos) {
        return found;
      }
    }
  }
  return text.find(key, i);
}

size_t CountOccurrences(std::u16string_view text, std::u16string_view key) {
  if (key.empty()) {
    return 0;
  }
  size_t count = 0;
  for (size_t pos = FindKey(text, key); pos != std::u16string_view::npos;
       pos = FindKey(text, key, pos + key.size())) {
    ++count;
  }
  return count;
}

void ReplaceAll(std::u16string& target, std::u16string_view from, std::u16string_view to) {
  if (from.empty()) {
    return;
  }
  const std::u16string_view view(target);
  size_t pos = FindKey(view, from);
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
    pos = FindKey(view, from, done);
  }
  out.append(view.substr(done));
  target = std::move(out);
}

std::u16string TakeBetween(std::u16string& text, std::u16string_view startKey,
                           std::u16string_view endKey) {
  const size_t start = FindKey(text, startKey);
  if (start == std::u16string_view::npos) {
    return {};
  }
  text.erase(0, start + startKey.size());
  const size_t end = FindKey(text, endKey);
  if (end == std::u16string_view::npos) {
    return {};
  }
  return text.substr(0, end);
}

std::vector<std::u16string> SplitByKeyword(std::u16string_view text, std::u16string_view key) {
  std::vector<std::u16string> pieces;
  if (key.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t begin = 0;
  for (size_t pos = FindKey(text, key); pos != std::u16string_view::npos;
       pos = FindKey(text, key, begin)) {
    pieces.emplace_back(text.substr(begin, pos - begin));
    begin = pos + key.size();
  }
  pieces.emplace_back(text.substr(begin));
  return pieces;
}

namespace {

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

std::vector<std::pair<std::u16string_view, std::u16string_view>> AlternativePairs(
    std::u16string_view oldList, std::u16string_view newList) {
  std::vector<std::pair<std::u16string_view, std::u16string_view>> pairs;
  if (CountOccurrences(oldList, u"|") != CountOccurrences(newList, u"|")) {
    if (!oldList.empty()) {
      pairs.emplace_back(oldList, newList);
    }
    return pairs;
  }
  const auto olds = SplitAtBars(oldList);
  const auto news = SplitAtBars(newList);
  for (size_t i = 0; i < olds.size(); ++i) {
    if (!olds[i].empty()) {
      pairs.emplace_back(olds[i], news[i]);
    }
  }
  return pairs;
}

void ReplaceAlternatives(std::u16string& target, std::u16string_view oldList,
                         std::u16string_view newList) {
  if (oldList.empty()) {
    return;  // nothing to find (the usual case: no replacement set)
  }
  for (const auto& [from, to] : AlternativePairs(oldList, newList)) {
    ReplaceAll(target, from, to);
  }
}

void CutAfter(std::u16string& text, std::u16string_view key) {
  const size_t pos = FindKey(text, key);
  if (pos != std::u16string_view::npos) {
    text.erase(0, pos + key.size());
  }
}

void CutBefore(std::u16string& text, std::u16string_view key) {
  const size_t pos = FindKey(text, key);
  if (pos != std::u16string_view::npos) {
    text.resize(pos);
  }
}

std::u16string ResolveAddress(std::u16string_view pageAddress, std::u16string_view address) {
  if (address.substr(0, 4) == u"http") {
    return std::u16string(address);
  }
  const size_t slash = pageAddress.rfind(u'/');
  const std::u16string_view folder =
      slash == std::u16string_view::npos ? std::u16string_view() : pageAddress.substr(0, slash);
  const bool addSlash = address.empty() || address.front() != u'/';
  std::u16string out;
  out.reserve(folder.size() + (addSlash ? 1 : 0) + address.size());
  out.append(folder);
  if (addSlash) {
    out.push_back(u'/');
  }
  out.append(address);
  return out;
}

namespace {

// The entity after "&" at the start of rest, among those that come after &amp; in the order of
// DecodeEntities; its length without the "&" goes to length.
char16_t EntityAfterAmp(std::u16string_view rest, std::size_t& length) {
  static constexpr std::array<std::pair<std::u16string_view, char16_t>, 5> kEntities{{
      {u"lt;", u'<'},
      {u"gt;", u'>'},
      {u"nbsp;", u' '},
      {u"hellip;", u'\u2026'},
      {u"#39;", u'\''},
  }};
  for (const auto& [name, replacement] : kEntities) {
    if (rest.starts_with(name)) {
      length = name.size();
      return replacement;
    }
  }
  return 0;
}

}  // namespace

// One pass, in place, with the result of the seven replacements one after another: no entity
// holds "&" or ";" inside, and no replacement but &amp;'s "&" can begin one, so an "&" that
// &amp; gives starts one of the entities that come after &amp; or none.
void DecodeEntities(std::u16string& text) {
  std::size_t read = FindKey(text, u"&");
  if (read == std::u16string::npos) {
    return;
  }
  char16_t* const data = text.data();
  const std::size_t size = text.size();
  const Units8 amp = Broadcast(u'&');
  std::size_t write = read;
  while (read < size) {
    // data[read] is an "&".
    const std::u16string_view rest(data + read + 1, size - read - 1);
    std::size_t length = 0;
    char16_t replacement = 0;
    if (rest.starts_with(u"quot;")) {
      replacement = u'"';
      length = 5;
    } else if (rest.starts_with(u"amp;")) {
      std::size_t after = 0;
      replacement = EntityAfterAmp(rest.substr(4), after);
      if (replacement == 0) {
        replacement = u'&';
      }
      length = 4 + after;
    } else {
      replacement = EntityAfterAmp(rest, length);
    }
    if (replacement != 0) {
      data[write++] = replacement;
      read += 1 + length;
    } else {
      data[write++] = data[read++];
    }
    // The units up to the next "&" move down to write, eight at a time while none is one.
    while (read + kLanes <= size) {
      const Units8 units = LoadUnits(data + read);
      if (AnyLane(units == amp)) {
        break;
      }
      std::memcpy(data + write, &units, sizeof units);
      read += kLanes;
      write += kLanes;
    }
    while (read < size && data[read] != u'&') {
      data[write++] = data[read++];
    }
  }
  text.resize(write);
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

void CleanFileName(std::u16string& text, bool useFallback) {
  DecodeEntities(text);
  CleanDecodedFileName(text, useFallback);
}

void CleanDecodedFileName(std::u16string& text, bool useFallback) {
  // Controls go first, so that the blanks around one collapse; tab, CR, LF, BEL and 0 are
  // handled below as they always were.
  std::erase_if(text, [](char16_t c) {
    return IsControlCharacter(c) && c != u'\t' && c != u'\r' && c != u'\n' && c != 0x0007 &&
           c != 0x0000;
  });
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
  EraseChar(text, 0x0000);  // the system would cut the name short there
  // Full stops and white space are trimmed until neither is left at an end, so that no name
  // ends up as "." or ".." (a name of dots and blanks only is empty, and takes the fallback).
  size_t size = 0;
  do {
    size = text.size();
    TrimChar(text, u'.');
    TrimWhiteSpace(text);
  } while (text.size() != size);
  if (useFallback && (text.empty() || text.size() >= 1000)) {
    text = FormatLocalTime(u"%Y%m%d%H%M%S", NowSeconds());
  }
}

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
        if (IsControlCharacter(c) && c != u'\t') {
          c = u'_';
        }
        break;
    }
  }
}

std::u16string FormatLocalTime(std::u16string_view pattern, int64_t time) {
  // The zone is read on every call (localtime_r alone keeps the first one it saw), so a change
  // of TZ takes effect as it does for localtime.
  tzset();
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
  if (n == 0) {
    return {};
  }
  std::u16string out = FromUtf8(std::string_view(buffer.data(), n));
  if (out.size() > 127) {
    return {};
  }
  return out;
}

std::u16string DecimalText(int64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

int64_t NowSeconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace tarnwick
