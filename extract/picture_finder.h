#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "extract/html_document.h"
#include "extract/link_extractor.h"
#include "extract/rule_set.h"

namespace tarnwick {

// The pictures of a page as a reader sees them, read from the page's tree (HtmlDocument) instead
// of cut out with keywords. For each element in tree order, at most one address:
//  - <img>: zoomfile or file (Discuz's full-size attributes) when it has one; otherwise the
//    largest candidate of its srcset and src (see below), a lazy-loading attribute taking the
//    place of each: data-lazy-srcset or data-srcset for srcset; data-original, data-lazy-src,
//    data-src, data-actualsrc, data-echo, or data-url when that names a picture file, for src;
//  - <picture>: the largest candidate of its <source srcset> (or data-srcset; sources of a type
//    other than image/* left out), then of its <img> as above, then of lozad's data-iesrc;
//  - <a href> naming a picture file (by its extension): the href, and the pictures inside the
//    link (its thumbnail, as a rule) are left out;
//  - <video>: its poster (or lozad's data-poster); an inline <svg>'s <image href>;
//  - any element: the lazy backgrounds of lazysizes (data-bg, data-bgset) and lozad
//    (data-background-image, a comma-separated list);
//  - <meta property="og:image" content> and <link rel="image_src" href>, only when the page gives
//    no other address.
// The largest candidate: the one with the largest width descriptor ("640w") when any has one,
// else with the largest density ("2x"; none counts as 1x), the later one at a tie, so that at
// equal size a <picture>'s <img> (the format every browser reads) is taken.
// An address's fragment ("#...") is dropped: it is never sent, so it names the same picture.
// Never: an address that is data:, javascript:, blob: or about:, or that does not come out as
// http or https; an <img> or <picture> whose width or height is 0 or 1 (a tracker); a script,
// style sheet, page or frame (only the elements above are read, and an address whose file ends
// in .js, .css, .htm(l), .json or .txt is left out); what lies in <template>, scripts, styles
// and comments; the contents of a <noscript> beside an <img> or <picture> (a lazy picture's
// fallback, which scripts never show). Every address is resolved with resolve against the
// page's base: the first <base href> in tree order resolved against pageAddress (when it comes
// out as http or https), else pageAddress.
struct FoundPictures {
  std::vector<std::u16string> addresses;  // resolved, in tree order, no address twice
  bool cut = false;                       // the page was too large to be parsed whole (HtmlLimits)
  std::u16string title;                   // the text of the first <title>, as the page has it
};

// The pictures of a parsed document. Only elements whose start tag lies within
// [stretchBegin, stretchEnd) of the parsed UTF-8 text count (the base is the page's whatever
// the stretch); pass 0 and npos for the whole page.
FoundPictures FindPictures(const HtmlDocument& document, std::u16string_view pageAddress,
                           AddressResolver resolve, size_t stretchBegin = 0,
                           size_t stretchEnd = static_cast<size_t>(-1));

// The automatic rule set's run on one page, as ExtractPage runs a literal one: the stretch
// between rule.htmlstart and rule.htmlend (as ExtractAddresses bounds it) is parsed with the rest
// of the page and only its elements count; then rule.kinclude, rule.kexclude and the kold/knew
// replacements apply to each address exactly as for a literal rule set (rule.kstart and
// rule.kend are not used), and an address the replacements make a second time is left out. At
// most maxAddresses addresses. While albumName is empty it is taken from the page's <title> (or
// failing that, from the page address), cleaned as ExtractPage cleans it. cut tells whether the
// page was too large to be parsed whole.
struct PagePictures {
  std::vector<std::u16string> addresses;
  bool cut = false;
};
PagePictures FindPagePictures(std::u16string_view pageAddress, std::u16string_view text,
                              const RuleSet& rule, std::u16string& albumName,
                              AddressResolver resolve,
                              size_t maxAddresses = static_cast<size_t>(-1),
                              const HtmlLimits& limits = {});

// Whether the file part of an address (its path's last part, without query or fragment) ends in
// the extension of a picture format: .jpg .jpeg .jpe .jfif .png .apng .gif .webp .avif .bmp
// .svg .tif .tiff .ico .heic .heif .jxl, in any letter case.
bool NamesPictureFile(std::u16string_view address);

// The base a page's relative addresses are resolved against: its first <base href> in tree
// order resolved against pageAddress with resolve, when the page has one and that comes out as
// an http or https address; else pageAddress. A page without "<base" in its text is not parsed.
std::u16string PageBase(std::u16string_view pageAddress, std::u16string_view text,
                        AddressResolver resolve, const HtmlLimits& limits = {});

// The page that follows pageAddress in a gallery that pages with a "next" link: the href of the
// first <link rel="next">, else of the first <a rel="next">, else of the first <a> whose own
// text (blanks at either end dropped) is "下一页", "下页", "Next" (any letter case), "›" or "»";
// resolved with resolve against the page's base, its fragment dropped. Empty when there is none,
// or when it is no http or https address on the host (and port) of pageAddress.
std::u16string FindNextPage(std::u16string_view pageAddress, std::u16string_view text,
                            AddressResolver resolve, const HtmlLimits& limits = {});

}  // namespace tarnwick
