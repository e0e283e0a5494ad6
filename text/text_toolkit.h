#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The literal text operations shared by extraction, naming and decoding. Every search is for an
// exact, case-sensitive run of UTF-16 code units; the first occurrence is the leftmost one.
namespace tarnwick {

// True for the characters that trimming removes: space, tab, LF, VT, FF, CR and the Unicode
// space separators (NBSP, ideographic space and the like).
bool IsWhiteSpace(char16_t c);
void TrimWhiteSpace(std::u16string& text);

// True for the C0 controls (U+0000-U+001F), DEL (U+007F) and the C1 controls (U+0080-U+009F):
// a terminal acts on them, so no file or folder name the program makes holds one.
constexpr bool IsControlCharacter(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The first occurrence of key at or after from, as std::u16string_view::find answers it (an
// empty key occurs at from), found with a block-wise scan for long texts.
size_t FindKey(std::u16string_view text, std::u16string_view key, size_t from = 0);

// Non-overlapping occurrences of key, left to right. An empty key occurs nowhere.
size_t CountOccurrences(std::u16string_view text, std::u16string_view key);

// Replaces every occurrence of from by to, left to right, without rescanning inserted text.
// An empty from replaces nothing.
void ReplaceAll(std::u16string& target, std::u16string_view from, std::u16string_view to);

// Removes from text everything up to and including the first startKey (when there is one) and
// answers the text before the first endKey after it; empty when either key is missing.
std::u16string TakeBetween(std::u16string& text, std::u16string_view startKey,
                           std::u16string_view endKey);

// The pieces of text between the occurrences of key (not empty): occurrences + 1 pieces, one
// pass, each piece copied once.
std::vector<std::u16string> SplitByKeyword(std::u16string_view text, std::u16string_view key);

// "|"-separated lists replaced pairwise when both hold the same number of bars; otherwise the
// whole oldList text is replaced by the whole newList text.
void ReplaceAlternatives(std::u16string& target, std::u16string_view oldList,
                         std::u16string_view newList);

// The replacements ReplaceAlternatives makes, in order, as (old, new) pairs viewing into the two
// lists; pairs whose old text is empty, which change nothing, are left out.
std::vector<std::pair<std::u16string_view, std::u16string_view>> AlternativePairs(
    std::u16string_view oldList, std::u16string_view newList);

// Keeps what follows the first key / what precedes it; a missing key leaves text unchanged.
void CutAfter(std::u16string& text, std::u16string_view key);
void CutBefore(std::u16string& text, std::u16string_view key);

// The folder join of older rule sets: an address not beginning with "http" is joined to the
// folder of pageAddress (everything before its last "/"), with a "/" between them. A run uses it
// only when tarnwick.ini asks for it; by default addresses are resolved as a browser does.
std::u16string ResolveAddress(std::u16string_view pageAddress, std::u16string_view address);

// &quot; &amp; &lt; &gt; &nbsp; &hellip; &#39;, in that order, each on the result of the one
// before.
void DecodeEntities(std::u16string& text);

// Makes text usable as a file or folder name: entities decoded, never "." or "..", never
// beginning or ending with a full stop or white space, no control character (a tab inside
// becomes "_", every other one is dropped). With useFallback, an empty or overlong (1000 units
// or more) result becomes the local time as "%Y%m%d%H%M%S".
void CleanFileName(std::u16string& text, bool useFallback);

// CleanFileName without its first step, for a text whose entities were decoded already (a
// cleaned title between settings texts), so that nothing is decoded twice.
void CleanDecodedFileName(std::u16string& text, bool useFallback);

// Makes a page address usable as an album name: trimmed, characters that cannot stand in a
// file name and control characters other than the tab (which CleanFileName takes care of)
// replaced by "_".
void SanitizeAddressName(std::u16string& text);

// strftime-style formatting of time (seconds since 1970-01-01 UTC) in the local time zone; empty
// when the conversion fails or the result is longer than 127 characters.
std::u16string FormatLocalTime(std::u16string_view pattern, int64_t time);

// The plain decimal form of value ("%d" / "%u").
std::u16string DecimalText(int64_t value);

// The current time in seconds since 1970-01-01 UTC.
int64_t NowSeconds();

}  // namespace tarnwick
