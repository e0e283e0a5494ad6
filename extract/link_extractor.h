#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "extract/rule_set.h"

namespace tarnwick {

// Makes an address cut out of a page absolute against the page's address. The page loop passes
// the one the configuration chooses: the standard resolution of net/url_resolution.h, or the
// folder join ResolveAddress of text/text_toolkit.h for rule sets written against it.
using AddressResolver = std::u16string (*)(std::u16string_view pageAddress,
                                           std::u16string_view address);

// The picture addresses of one page, in page order, duplicates kept. While albumName is empty it
// is taken from the page's <title> (or, failing that, from the page address). text may be
// shortened. rule.kstart must not be empty.
//
// Each address is made absolute with resolve against the page's base (PageBase of
// extract/picture_finder.h: its <base href> as a browser takes it, else pageAddress; taken from
// the whole text, before the album name), then filtered: rule.kinclude and rule.kexclude
// may each list alternatives separated by "|"; an address is kept when it contains any include
// alternative and dropped when it contains any exclude alternative. Empty alternatives count for
// nothing, so a list of bars only filters nothing. Then the replacements of kold/knew apply.
// At most maxAddresses addresses are returned: the page is not searched further.
std::vector<std::u16string> ExtractPage(std::u16string_view pageAddress, std::u16string& text,
                                        const RuleSet& rule, std::u16string& albumName,
                                        AddressResolver resolve,
                                        size_t maxAddresses = static_cast<size_t>(-1));

// The picture addresses of a page whose album name is known already: what ExtractPage gives
// with a non-empty albumName, without changing or copying text.
std::vector<std::u16string> ExtractAddresses(std::u16string_view pageAddress,
                                             std::u16string_view text, const RuleSet& rule,
                                             AddressResolver resolve,
                                             size_t maxAddresses = static_cast<size_t>(-1));

// The non-empty alternatives of a "|"-separated keyword list, in order, viewing into list.
std::vector<std::u16string_view> KeywordAlternatives(std::u16string_view list);

// The filter preview of the keywords before and after an address and the include and exclude
// lists: the shape of the addresses that are kept and, with an exclude keyword, of those that are
// dropped. Alternatives are shown joined by " 或 " ("or"), as the run tests them.
std::u16string FilterPreviewText(std::u16string_view kstart, std::u16string_view kend,
                                 std::u16string_view kinclude, std::u16string_view kexclude);

}  // namespace tarnwick
