/*
 * Cuts picture addresses out of a page's text by literal keywords, without building a tree.
 * ExtractPage and ExtractAddresses both find the page's base first and hand over to
 * ExtractWithBase, which narrows the text to the rule's stretch, cuts between kstart and kend,
 * resolves each cut and passes it through an AddressFilter. Only ExtractPage may shorten the text,
 * by taking the album name, so its base has to be found before that step. The filter's tests and
 * the filter preview split their lists with KeywordAlternatives, so both read a list alike.
 */
#include "extract/link_extractor.h"

#include "extract/address_filter.h"
#include "extract/picture_finder.h"
#include "text/text_toolkit.h"

namespace tarnwick {

namespace {

void TakeAlbumName(std::u16string_view pageAddress, std::u16string& text,
                   std::u16string& albumName) {
  albumName = TakeBetween(text, u"<title>", u"</title>");
  CleanFileName(albumName, false);
  // Tested after cleaning, so a title that cleans down to nothing also falls back to the page
  // address.
  if (albumName.empty()) {
    albumName = std::u16string(pageAddress);
    SanitizeAddressName(albumName);
    CleanFileName(albumName, true);
  }
}

// False for an empty list of keys. That suits an exclude list, but an include list that is empty
// must be tested for separately, as Apply does.
bool ContainsAny(std::u16string_view address, const std::vector<std::u16string_view>& keys) {
  for (const std::u16string_view key : keys) {
    if (FindKey(address, key) != std::u16string_view::npos) {
      return true;
    }
  }
  return false;
}

// The alternatives of list joined for the preview.
std::u16string PreviewAlternatives(std::u16string_view list) {
  std::u16string out;
  for (const std::u16string_view alternative : KeywordAlternatives(list)) {
    if (!out.empty()) {
      out += u" 或 ";
    }
    out += alternative;
  }
  return out;
}

}  // namespace

std::vector<std::u16string_view> KeywordAlternatives(std::u16string_view list) {
  std::vector<std::u16string_view> alternatives;
  size_t begin = 0;
  for (;;) {
    const size_t bar = list.find(u'|', begin);
    // Without a further bar the count is npos, which takes the rest of the list. After a trailing
    // bar begin equals the list's size, which substr allows and answers with an empty piece:
    // "a||b|" gives "a", "", "b", "" and so the alternatives "a" and "b".
    const std::u16string_view piece = list.substr(begin, bar == list.npos ? bar : bar - begin);
    if (!piece.empty()) {
      alternatives.push_back(piece);
    }
    if (bar == list.npos) {
      return alternatives;
    }
    begin = bar + 1;
  }
}

namespace {

// The literal extraction of ExtractAddresses, with the page's base found already.
std::vector<std::u16string> ExtractWithBase(std::u16string_view base, std::u16string_view text,
                                            const RuleSet& rule, AddressResolver resolve,
                                            size_t maxAddresses) {
  const TextStretch stretch = RuleStretch(text, rule);
  const std::u16string_view view = text.substr(stretch.begin, stretch.end - stretch.begin);

  // Walks the pieces SplitByKeyword(text, kstart) would give from piece 1 on, viewing them in
  // place instead of copying them: piece i runs from the end of occurrence i to the next one.
  std::vector<std::u16string> addresses;
  const std::u16string_view kstart(rule.kstart);
  if (kstart.empty()) {
    return addresses;  // one piece, piece 0, which is never used
  }
  const AddressFilter filter(rule);
  for (size_t pos = FindKey(view, kstart);
       pos != std::u16string_view::npos && addresses.size() < maxAddresses;) {
    const size_t begin = pos + kstart.size();
    // The search goes on behind this kstart, so occurrences never overlap. Ending the piece at the
    // next one keeps an address that lacks its kend from running into the following address.
    const size_t next = FindKey(view, kstart, begin);
    const std::u16string_view piece =
        view.substr(begin, next == std::u16string_view::npos ? next : next - begin);
    pos = next;

    // With kstart "src=" and kend ">", the text "src=a.jpg>src=b.jpg>" gives the pieces "a.jpg>"
    // and "b.jpg>" and the cuts "a.jpg" and "b.jpg". A piece without kend gives an empty cut,
    // which is resolved and filtered like the others.
    const size_t end = FindKey(piece, rule.kend);
    const std::u16string_view cut =
        end == std::u16string_view::npos ? std::u16string_view() : piece.substr(0, end);
    std::u16string address = resolve(base, cut);
    // Apply rewrites the address in place, so what is stored already has its replacements. Only
    // kept addresses count towards maxAddresses.
    if (filter.Apply(address)) {
      addresses.push_back(std::move(address));
    }
  }
  return addresses;
}

}  // namespace

// The include and exclude alternatives are views into rule's strings, so the rule must outlive the
// filter and stay unchanged meanwhile.
AddressFilter::AddressFilter(const RuleSet& rule)
    : includes_(KeywordAlternatives(rule.kinclude)),
      excludes_(KeywordAlternatives(rule.kexclude)),
      replacements_(AlternativePairs(rule.kold, rule.knew)) {}

// Both tests see the address as resolved, before any replacement; a dropped address is left as it
// was. The pairs run in order, so a later one also works on what an earlier one put in.
bool AddressFilter::Apply(std::u16string& address) const {
  if ((!includes_.empty() && !ContainsAny(address, includes_)) || ContainsAny(address, excludes_)) {
    return false;
  }
  for (const auto& [from, to] : replacements_) {
    ReplaceAll(address, from, to);
  }
  return true;
}

// Positions are UTF-16 code units of text, end exclusive. A marker that is empty or not found
// leaves its side open. With htmlstart "AB" and htmlend "CD", "xxAByyCD" gives begin 2 + 2 = 4 and
// end 4 + 2 = 6, the stretch "yy".
TextStretch RuleStretch(std::u16string_view text, const RuleSet& rule) {
  TextStretch stretch{0, text.size()};
  if (!rule.htmlstart.empty()) {
    const size_t pos = FindKey(text, rule.htmlstart);
    if (pos != std::u16string_view::npos) {
      stretch.begin = pos + rule.htmlstart.size();
    }
  }
  if (!rule.htmlend.empty()) {
    // Searched behind htmlstart only, so an earlier htmlend is passed over and end cannot fall
    // before begin.
    const size_t pos = FindKey(text.substr(stretch.begin), rule.htmlend);
    if (pos != std::u16string_view::npos) {
      stretch.end = stretch.begin + pos;
    }
  }
  return stretch;
}

std::vector<std::u16string> ExtractPage(std::u16string_view pageAddress, std::u16string& text,
                                        const RuleSet& rule, std::u16string& albumName,
                                        AddressResolver resolve, size_t maxAddresses) {
  // The base comes from the whole page, before the album name is taken out of it.
  const std::u16string base = PageBase(pageAddress, text, resolve);
  if (albumName.empty()) {
    TakeAlbumName(pageAddress, text, albumName);
  }
  return ExtractWithBase(base, text, rule, resolve, maxAddresses);
}

std::vector<std::u16string> ExtractAddresses(std::u16string_view pageAddress,
                                             std::u16string_view text, const RuleSet& rule,
                                             AddressResolver resolve, size_t maxAddresses) {
  return ExtractWithBase(PageBase(pageAddress, text, resolve), text, rule, resolve, maxAddresses);
}

std::u16string FilterPreviewText(std::u16string_view kstart, std::u16string_view kend,
                                 std::u16string_view kinclude, std::u16string_view kexclude) {
  const std::u16string include = PreviewAlternatives(kinclude);
  const std::u16string exclude = PreviewAlternatives(kexclude);
  const auto shape = [&](std::u16string_view middle) {
    return std::u16string(kstart) + u"http://***********" + std::u16string(middle) +
           u"***********" + std::u16string(kend);
  };
  std::u16string preview = u"将要被下载的网址格式：" + shape(include);
  // Tests the joined alternatives, not kexclude itself: a list of bars alone filters nothing and
  // so shows no second line.
  if (!exclude.empty()) {
    preview += u"\r\n将要被过滤的网址格式：" + shape(exclude);
  }
  return preview;
}

}  // namespace tarnwick
