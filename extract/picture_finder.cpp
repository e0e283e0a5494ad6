/*
 * Finds a page's pictures, its title, its base and its next page by parsing the text into a tree
 * and walking that tree with visitors. FindPictures walks twice, because the base from the first
 * walk is needed to resolve addresses in the second. FindPagePictures wraps it: it turns the
 * rule's stretch into byte offsets, settles the album name and applies the rule's filter.
 * FindNextPage and PageBase each parse the text for themselves. The visitors keep views into the
 * document, so the document has to live until their results have been turned into strings.
 */
#include "extract/picture_finder.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extract/address_filter.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// Changes ASCII letters only and leaves other characters as they are, whatever the locale; it
// serves UTF-8 bytes and UTF-16 units alike.
template <typename Char>
Char Lower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Whether text equals lowerWord (ASCII, lower case) in any letter case.
template <typename Char>
bool IsWord(std::basic_string_view<Char> text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) {
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (Lower(text[i]) != static_cast<Char>(lowerWord[i])) {
      return false;
    }
  }
  return true;
}

template <typename Char>
bool StartsWithWord(std::basic_string_view<Char> text, std::string_view lowerWord) {
  return text.size() >= lowerWord.size() && IsWord(text.substr(0, lowerWord.size()), lowerWord);
}

// The five characters HTML counts as whitespace; a no-break space is not among them.
template <typename Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The result views the same storage as text; a text of blanks only becomes empty.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The extension of the file an address names: the last "." part of its path's last part,
// without the dot (empty when there is none).
template <typename Char>
std::basic_string_view<Char> FileExtension(std::basic_string_view<Char> address) {
  size_t end = address.size();
  // The query and fragment are cut off first, so that a dot or slash in them is not taken for the
  // path's: "show.php?f=a.jpg" has the extension "php".
  for (size_t i = 0; i < address.size(); ++i) {
    if (address[i] == '?' || address[i] == '#') {
      end = i;
      break;
    }
  }
  const std::basic_string_view<Char> path = address.substr(0, end);
  for (size_t i = path.size(); i > 0; --i) {
    const Char c = path[i - 1];
    if (c == '/' || c == '\\') {
      return {};
    }
    if (c == '.') {
      return path.substr(i);
    }
  }
  return {};
}

// Used where an address has to prove that it is a picture: the target of a link and data-url. Add
// asks less and refuses only the extensions of the list below, so an address such as "/image?id=5"
// can still pass.
constexpr std::string_view kPictureExtensions[] = {"jpg",  "jpeg", "jpe",  "jfif", "png", "apng",
                                                   "gif",  "webp", "avif", "bmp",  "svg", "tif",
                                                   "tiff", "ico",  "heic", "heif", "jxl"};

// Files that are never pictures: scripts, style sheets, pages, data.
constexpr std::string_view kOtherExtensions[] = {"js",    "mjs",   "css",  "htm", "html",
                                                 "xhtml", "shtml", "json", "txt"};

template <typename Char, size_t N>
bool ExtensionIn(std::basic_string_view<Char> address, const std::string_view (&extensions)[N]) {
  const std::basic_string_view<Char> extension = FileExtension(address);
  if (extension.empty()) {
    return false;
  }
  for (const std::string_view known : extensions) {
    if (IsWord(extension, known)) {
      return true;
    }
  }
  return false;
}

// Schemes whose addresses are never fetched as pictures.
bool NeverFetched(std::string_view address) {
  // An empty address and a bare fragment name no file of their own. Callers trim first, since a
  // leading blank would hide the scheme from these tests.
  return address.empty() || address.front() == '#' || StartsWithWord(address, "data:") ||
         StartsWithWord(address, "javascript:") || StartsWithWord(address, "blob:") ||
         StartsWithWord(address, "about:");
}

bool IsWebAddress(std::u16string_view address) {
  return StartsWithWord(address, "http://") || StartsWithWord(address, "https://");
}

// A width or height of 0 or 1 ("1", "1px", " 0 ").
bool IsTinySize(std::string_view value) {
  value = Trim(value);
  // "1px" loses its unit and is compared as "1". A missing attribute arrives as an empty value and
  // is not tiny, nor is "100%".
  if (value.size() >= 2 && IsWord(value.substr(value.size() - 2), "px")) {
    value.remove_suffix(2);
  }
  return value == "0" || value == "1";
}

// One tiny side is enough, so a spacer of width 1 and height 200 counts as well.
bool IsTracker(const HtmlElement& element) {
  return IsTinySize(element.Attribute("width")) || IsTinySize(element.Attribute("height"));
}

// One candidate of a srcset, or a plain address (no descriptor).
struct Candidate {
  std::string_view address;
  double width = 0;    // the "w" descriptor; 0 when none
  double density = 0;  // the "x" descriptor; 0 when none (read as 1)
};

// Reads digits with at most one point; scale stays 0 until the point is seen. "1.5" goes 1, then
// scale 0.1, then 1 + 5 * 0.1 = 1.5. A sign, an exponent or a second point makes the whole text 0,
// which AddSrcset treats as no descriptor.
double DescriptorNumber(std::string_view text) {
  double value = 0;
  double scale = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      return 0;
    }
  }
  return value;
}

// The candidates of a srcset, as browsers split it: an address runs to the next blank (commas
// at its end end it), its descriptors to the next comma outside parentheses. Candidates whose
// address is never fetched are left out.
void AddSrcset(std::string_view srcset, std::vector<Candidate>& out) {
  size_t i = 0;
  const size_t n = srcset.size();
  while (i < n) {
    // Also passes the comma at which the descriptors of the candidate before ended.
    while (i < n && (IsBlank(srcset[i]) || srcset[i] == ',')) {
      ++i;
    }
    if (i >= n) {
      break;
    }
    const size_t begin = i;
    // Only a blank ends the address, so commas inside it are kept, as in "w_100,h_50/a.jpg 2x".
    while (i < n && !IsBlank(srcset[i])) {
      ++i;
    }
    std::string_view address = srcset.substr(begin, i - begin);
    Candidate candidate;
    // A comma at the end means the candidate has no descriptors. In "a.jpg, b.jpg 2x" the first
    // address is read as "a.jpg," and loses its comma; the second gets density 2. The address
    // starts with a character that is neither blank nor comma, so it is not empty here and the
    // trimming stops in time.
    if (address.back() == ',') {
      while (!address.empty() && address.back() == ',') {
        address.remove_suffix(1);
      }
    } else {
      int depth = 0;
      const size_t descriptorsBegin = i;
      while (i < n && (srcset[i] != ',' || depth > 0)) {
        if (srcset[i] == '(') {
          ++depth;
        } else if (srcset[i] == ')' && depth > 0) {
          --depth;
        }
        ++i;
      }
      std::string_view descriptors = srcset.substr(descriptorsBegin, i - descriptorsBegin);
      // Each round removes one token. When only blanks are left, Trim empties the view, the token
      // is empty and the loop ends.
      while (!descriptors.empty()) {
        descriptors = Trim(descriptors);
        size_t end = 0;
        while (end < descriptors.size() && !IsBlank(descriptors[end])) {
          ++end;
        }
        const std::string_view token = descriptors.substr(0, end);
        descriptors.remove_prefix(end);
        // A descriptor needs at least one digit and its unit.
        if (token.size() < 2) {
          continue;
        }
        const double value = DescriptorNumber(token.substr(0, token.size() - 1));
        // Units other than w and x are passed over, and a zero or unreadable number leaves the
        // field at 0. When a unit is repeated, the last usable value holds.
        if (token.back() == 'w' && value > 0) {
          candidate.width = value;
        } else if (token.back() == 'x' && value > 0) {
          candidate.density = value;
        }
      }
    }
    candidate.address = Trim(address);
    if (!NeverFetched(candidate.address)) {
      out.push_back(candidate);
    }
  }
}

void AddPlain(std::string_view address, std::vector<Candidate>& out) {
  address = Trim(address);
  if (!NeverFetched(address)) {
    // Width and density stay 0, so Largest reads a plain address as 1x, or leaves it out when some
    // candidate has a width.
    out.push_back(Candidate{address});
  }
}

// The largest candidate: by width when any has one, else by density (none is 1x); the later at
// a tie. Empty when there is none.
std::string_view Largest(const std::vector<Candidate>& candidates) {
  bool anyWidth = false;
  for (const Candidate& c : candidates) {
    anyWidth = anyWidth || c.width > 0;
  }
  const Candidate* best = nullptr;
  double bestSize = 0;
  for (const Candidate& c : candidates) {
    // Once any width is known, a candidate without one gets size 0 and drops out: of 480w, 1024w
    // and a plain src, 1024w wins. Without widths, 2x beats a plain src.
    const double size = anyWidth ? c.width : (c.density > 0 ? c.density : 1);
    // The ">=" lets the later candidate win a tie. AddImgCandidates adds src after the srcset, so
    // src is preferred to a 1x entry.
    if (size > 0 && (best == nullptr || size >= bestSize)) {
      best = &c;
      bestSize = size;
    }
  }
  return best != nullptr ? best->address : std::string_view();
}

// The first of the attributes that holds an address that is fetched.
std::string_view FirstAddress(const HtmlElement& element,
                              std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    const std::string_view value = Trim(element.Attribute(name));
    // A missing attribute or a "data:" placeholder passes the turn to the next name, so the order
    // of names is the order of preference.
    if (!NeverFetched(value)) {
      return value;
    }
  }
  return {};
}

// Unlike FirstAddress, it takes the first non-blank value whatever it holds. A srcset is a list,
// and AddSrcset judges its addresses one by one; a first entry that is never fetched must not rule
// out the others.
std::string_view FirstValue(const HtmlElement& element,
                            std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    const std::string_view value = Trim(element.Attribute(name));
    if (!value.empty()) {
      return value;
    }
  }
  return {};
}

// The candidates of an <img>.
void AddImgCandidates(const HtmlElement& img, std::vector<Candidate>& out) {
  // When one of these two is present it is the only candidate taken from the element; its srcset
  // and src are not looked at.
  const std::string_view full = FirstAddress(img, {"zoomfile", "file"});
  if (!full.empty()) {
    out.push_back(Candidate{full});
    return;
  }
  AddSrcset(FirstValue(img, {"data-lazy-srcset", "data-srcset", "srcset"}), out);
  // The lazy-loading attributes go before src, which on such elements often holds only a
  // placeholder.
  std::string_view src = FirstAddress(
      img, {"data-original", "data-lazy-src", "data-src", "data-actualsrc", "data-echo"});
  if (src.empty()) {
    const std::string_view url = Trim(img.Attribute("data-url"));
    // data-url counts only with a picture's extension, so that the address of something else does
    // not keep src from being read.
    if (ExtensionIn(url, kPictureExtensions)) {
      src = url;
    }
  }
  if (src.empty()) {
    src = img.Attribute("src");
  }
  AddPlain(src, out);
}

bool IsImageLike(const HtmlElement& element) {
  const HtmlTag tag = element.Tag();
  return tag == HtmlTag::kImg || tag == HtmlTag::kPicture;
}

// Whether element, or one of its element children, is an <img> or <picture>.
bool HoldsPicture(const HtmlElement& element) {
  // A caller may pass the sibling of a first or last element, which is not Valid().
  if (!element.Valid()) {
    return false;
  }
  if (IsImageLike(element)) {
    return true;
  }
  // Looks one level down, for pictures wrapped in a link or the like, and at no more than 16
  // children, which bounds the work for each noscript element.
  int looked = 0;
  for (HtmlElement child = element.FirstChild(); child.Valid() && looked < 16;
       child = child.NextSibling(), ++looked) {
    if (IsImageLike(child)) {
      return true;
    }
  }
  return false;
}

// A <noscript> beside a picture holds that picture's fallback for browsers without scripts.
bool IsPictureFallback(const HtmlElement& noscript) {
  // Both sides are tried, since the fallback may stand before or after its picture. PictureVisitor
  // then skips the element's contents; with no picture beside it, the contents are read as usual.
  return HoldsPicture(noscript.PreviousSibling()) || HoldsPicture(noscript.NextSibling());
}

// Compares whole blank-separated words in any letter case: "nofollow NEXT" holds "next",
// "nextpage" does not.
bool HasToken(std::string_view list, std::string_view lowerToken) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsBlank(list[i])) {
      ++i;
    }
    const size_t begin = i;
    while (i < list.size() && !IsBlank(list[i])) {
      ++i;
    }
    if (i > begin && IsWord(list.substr(begin, i - begin), lowerToken)) {
      return true;
    }
  }
  return false;
}

// Whole names only, so that "og:image:width" and its like, whose content is no address, do not
// match.
bool IsOgImage(std::string_view property) {
  property = Trim(property);
  return IsWord(property, "og:image") || IsWord(property, "og:image:url") ||
         IsWord(property, "og:image:secure_url");
}

// Finds the first <base href> and the first <title>.
class HeadVisitor : public HtmlVisitor {
 public:
  bool Enter(const HtmlElement& element) override {
    const HtmlTag tag = element.Tag();
    // A base element without href does not count, and a later one that has it is still taken.
    if (tag == HtmlTag::kBase && !foundBase && element.HasAttribute("href")) {
      foundBase = true;
      baseHref = element.Attribute("href");
    } else if (tag == HtmlTag::kTitle && !foundTitle) {
      foundTitle = true;
      title = element.Text();
    }
    // False only keeps the walk out of this element's children; the walk itself goes on, and the
    // two flags keep later elements from replacing what was found.
    return !(foundBase && foundTitle);
  }

  bool foundBase = false;
  bool foundTitle = false;
  // Views the document, so it must be used while the document lives; the title is a copy.
  std::string_view baseHref;
  std::string title;
};

// The href may itself be relative, so it is resolved against the page address first. If the result
// is not http or https, the page address serves as the base, as it does when no base was found.
std::u16string BaseOf(std::string_view baseHref, bool found, std::u16string_view pageAddress,
                      AddressResolver resolve) {
  if (found) {
    std::u16string base = resolve(pageAddress, FromUtf8(Trim(baseHref)));
    if (IsWebAddress(base)) {
      return base;
    }
  }
  return std::u16string(pageAddress);
}

// Gathers picture addresses in tree order, without duplicates. Enter and Leave keep a stack of the
// open links, so that a thumbnail inside a link to a picture is left out in favour of the link's
// target. The meta and link elements that name a picture for the page are only noted, and Take
// resolves them if nothing else was found. base is kept as a view and must outlive the visitor.
class PictureVisitor : public HtmlVisitor {
 public:
  PictureVisitor(std::u16string_view base, AddressResolver resolve, size_t begin, size_t end)
      : base_(base), resolve_(resolve), begin_(begin), end_(end) {}

  bool Enter(const HtmlElement& element) override {
    const size_t offset = element.SourceOffset();
    // Only the place of the start tag decides, in UTF-8 bytes, end exclusive. Elements outside the
    // stretch are still entered, since the stretch may begin or end in the middle of the tree.
    const bool inStretch = offset >= begin_ && offset < end_;
    const HtmlTag tag = element.Tag();
    if (inStretch) {
      AddBackgrounds(element);
    }
    switch (tag) {
      case HtmlTag::kA: {
        const std::string_view href = Trim(element.Attribute("href"));
        const bool pictureLink = ExtensionIn(href, kPictureExtensions);
        // Pushed for every link, picture or not and in or out of the stretch, because Leave pops
        // once for each.
        links_.push_back(pictureLink);
        if (pictureLink) {
          if (inStretch) {
            Add(href);
          }
          // Counted even when the link begins before the stretch, so pictures inside it are still
          // treated as its thumbnails.
          ++pictureLinks_;
        }
        return true;
      }
      case HtmlTag::kImg:
        if (inStretch && pictureLinks_ == 0 && !IsTracker(element)) {
          // candidates_ is shared by several methods to save allocations, so each use clears it
          // first.
          candidates_.clear();
          AddImgCandidates(element, candidates_);
          Add(Largest(candidates_));
        }
        return true;
      case HtmlTag::kPicture:
        if (inStretch && pictureLinks_ == 0) {
          AddPicture(element);
        }
        return false;  // its sources and <img> are read with it
      case HtmlTag::kVideo:
        if (inStretch) {
          Add(FirstAddress(element, {"data-poster", "poster"}));
        }
        return true;
      case HtmlTag::kSvgImage:
        if (inStretch && pictureLinks_ == 0 && !IsTracker(element)) {
          Add(FirstAddress(element, {"href", "xlink:href"}));
        }
        return true;
      case HtmlTag::kNoscript:
        return !IsPictureFallback(element);
      case HtmlTag::kMeta:
        // Kept aside, as a view, because such an element usually repeats a picture of the page or
        // shows a logo.
        if (inStretch && IsOgImage(FirstValue(element, {"property", "name"}))) {
          fallback_.push_back(element.Attribute("content"));
        }
        return true;
      case HtmlTag::kLink:
        if (inStretch && HasToken(element.Attribute("rel"), "image_src")) {
          fallback_.push_back(element.Attribute("href"));
        }
        return true;
      default:
        return true;
    }
  }

  void Leave(const HtmlElement& element) override {
    // The children are done by now, so the top of the stack belongs to this link. Links may nest
    // in the tree, which is why pictureLinks_ is a count and not a flag.
    if (element.Tag() == HtmlTag::kA && !links_.empty()) {
      if (links_.back()) {
        --pictureLinks_;
      }
      links_.pop_back();
    }
  }

  // The page's pictures; the fallback ones when there is no other.
  std::vector<std::u16string> Take() {
    // The fallback addresses go through Add like the others, with the same tests and the same
    // removal of duplicates. The list is moved out, so Take is meant to be called once, after the
    // walk.
    if (addresses_.empty()) {
      for (const std::string_view address : fallback_) {
        Add(Trim(address));
      }
    }
    return std::move(addresses_);
  }

 private:
  void Add(std::string_view raw) {
    raw = Trim(raw);
    // Tested before resolving, since an empty address or a bare fragment would resolve to the base
    // itself and look like a web address.
    if (NeverFetched(raw)) {
      return;
    }
    std::u16string address = resolve_(base_, FromUtf8(raw));
    // Cut before the duplicate test, so that "a.jpg#1" and "a.jpg#2" are one picture.
    const size_t fragment = address.find(u'#');
    if (fragment != std::u16string::npos) {
      address.resize(fragment);  // never sent: the same picture
    }
    if (!IsWebAddress(address) || ExtensionIn(std::u16string_view(address), kOtherExtensions)) {
      return;
    }
    // The set stores a copy, so the address can still be moved into the list, which keeps the
    // page's order.
    if (seen_.insert(address).second) {
      addresses_.push_back(std::move(address));
    }
  }

  // Lets the sources, the first img child and data-iesrc compete, and adds at most one address,
  // since they are versions of one picture.
  void AddPicture(const HtmlElement& picture) {
    candidates_.clear();
    HtmlElement img;
    for (HtmlElement child = picture.FirstChild(); child.Valid(); child = child.NextSibling()) {
      const HtmlTag tag = child.Tag();
      if (tag == HtmlTag::kSource) {
        const std::string_view type = Trim(child.Attribute("type"));
        // A source without a type is accepted; one that names a type other than an image is passed
        // over.
        if (type.empty() || StartsWithWord(type, "image/")) {
          AddSrcset(FirstValue(child, {"data-srcset", "srcset"}), candidates_);
        }
      } else if (tag == HtmlTag::kImg && !img.Valid()) {
        img = child;
      }
    }
    if (img.Valid()) {
      // A tiny img marks the whole picture as a tracker, and the candidates gathered from its
      // sources are dropped with it.
      if (IsTracker(img)) {
        return;
      }
      AddImgCandidates(img, candidates_);
    }
    AddPlain(picture.Attribute("data-iesrc"), candidates_);
    Add(Largest(candidates_));
  }

  void AddBackgrounds(const HtmlElement& element) {
    Add(element.Attribute("data-bg"));
    const std::string_view layers = element.Attribute("data-background-image");
    // Each comma-separated layer is a picture of its own: "a.jpg, b.jpg" adds two. Add trims the
    // pieces and drops empty ones.
    for (size_t begin = 0; begin < layers.size();) {
      const size_t comma = layers.find(',', begin);
      const size_t end = comma == std::string_view::npos ? layers.size() : comma;
      Add(layers.substr(begin, end - begin));
      begin = end + 1;
    }
    const std::string_view bgset = element.Attribute("data-bgset");
    if (!bgset.empty()) {
      // lazysizes' bgset: srcsets for several media, separated by "|".
      candidates_.clear();
      for (size_t begin = 0; begin < bgset.size();) {
        const size_t bar = bgset.find('|', begin);
        const size_t end = bar == std::string_view::npos ? bgset.size() : bar;
        std::string_view set = bgset.substr(begin, end - begin);
        // A media condition in brackets may follow the srcset and is cut off; without one, find
        // gives npos and the whole set is kept. "a.jpg 480w | b.jpg 1024w [(min-width: 600px)]"
        // gives candidates of 480 and 1024, and b.jpg is added as the largest over all media.
        const size_t media = set.find('[');
        AddSrcset(set.substr(0, media), candidates_);
        begin = end + 1;
      }
      Add(Largest(candidates_));
    }
  }

  std::u16string_view base_;
  AddressResolver resolve_;
  size_t begin_;
  size_t end_;
  int pictureLinks_ = 0;     // open <a> elements that link to a picture
  std::vector<bool> links_;  // for each open <a>: whether it links to a picture
  std::vector<Candidate> candidates_;
  std::vector<std::string_view> fallback_;
  std::vector<std::u16string> addresses_;
  std::unordered_set<std::u16string> seen_;
};

// UTF-8 length of text as ToUtf8 writes it (a lone surrogate is U+FFFD, 3 bytes).
size_t Utf8Length(std::u16string_view text) {
  // Has to agree with ToUtf8 unit for unit, or the stretch would drift from the parser's offsets.
  // U+00E9 counts 2, U+4E00 counts 3, and a surrogate pair counts 4 for its two units.
  size_t bytes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// The page's title as a browser shows it: blanks at either end dropped, runs of blanks one space.
// U+FFFD is dropped too: the parser puts it in place of the control characters of the page's
// text, which a file name never holds (the literal rule sets' album names drop them).
std::u16string TitleText(std::string_view title) {
  std::string out;
  bool blank = false;
  // Works on bytes, which is sound because the blanks are ASCII and never part of a longer UTF-8
  // sequence. A space is written only once a further character follows: "A \n B" becomes "A B".
  for (const char c : Trim(title)) {
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    if (blank) {
      out += ' ';
      blank = false;
    }
    out += c;
  }
  std::u16string text = FromUtf8(out);
  std::erase(text, u'\uFFFD');
  return text;
}

// The part of text the parser may read: a code unit is at least one byte of UTF-8, so this many
// units hold every byte it reads, and one more tells it that the page goes on.
std::u16string_view ParsedPrefix(std::u16string_view text, const HtmlLimits& limits) {
  // With a limit of 4 and 10 units of text, 5 units are passed on. They make at least 5 bytes, so
  // the parser sees more than its limit and reports the cut. If the last unit is half of a
  // surrogate pair, it lies behind the bytes that are parsed.
  return text.substr(0,
                     limits.maxInputBytes < text.size() ? limits.maxInputBytes + 1 : text.size());
}

}  // namespace

// Goes by the extension alone, in any letter case; nothing is fetched.
bool NamesPictureFile(std::u16string_view address) {
  return ExtensionIn(address, kPictureExtensions);
}

// stretchBegin and stretchEnd are UTF-8 byte offsets into the text the document was parsed from.
// The result holds strings of its own and may outlive the document.
FoundPictures FindPictures(const HtmlDocument& document, std::u16string_view pageAddress,
                           AddressResolver resolve, size_t stretchBegin, size_t stretchEnd) {
  FoundPictures found;
  found.cut = document.Cut();
  HeadVisitor head;
  document.Walk(head);
  if (head.foundTitle) {
    found.title = TitleText(head.title);
  }
  const std::u16string base = BaseOf(head.baseHref, head.foundBase, pageAddress, resolve);
  PictureVisitor pictures(base, resolve, stretchBegin, stretchEnd);
  document.Walk(pictures);
  found.addresses = pictures.Take();
  return found;
}

PagePictures FindPagePictures(std::u16string_view pageAddress, std::u16string_view text,
                              const RuleSet& rule, std::u16string& albumName,
                              AddressResolver resolve, size_t maxAddresses,
                              const HtmlLimits& limits) {
  const TextStretch stretch = RuleStretch(text, rule);
  size_t begin = 0;
  size_t end = static_cast<size_t>(-1);
  // RuleStretch counts UTF-16 units, while SourceOffset counts UTF-8 bytes. With one three-byte
  // character before the stretch, begin 1 becomes 3. When the stretch is the whole text, the open
  // end stays and nothing needs counting.
  if (stretch.begin > 0 || stretch.end < text.size()) {
    begin = Utf8Length(text.substr(0, stretch.begin));
    end = begin + Utf8Length(text.substr(stretch.begin, stretch.end - stretch.begin));
  }
  FoundPictures found;
  {
    // The tree and its UTF-8 input go before the addresses are sorted out: a page of 100,000
    // pictures takes some 50 MB of tree.
    const std::string utf8 = ToUtf8(ParsedPrefix(text, limits));
    const HtmlDocument document(utf8, limits);
    found = FindPictures(document, pageAddress, resolve, begin, end);
  }

  if (albumName.empty()) {
    albumName = std::move(found.title);
    CleanDecodedFileName(albumName, false);
    // Reached when the page has no title or cleaning leaves nothing of it. A name handed in by the
    // caller is kept as it is.
    if (albumName.empty()) {
      albumName = std::u16string(pageAddress);
      SanitizeAddressName(albumName);
      CleanFileName(albumName, true);
    }
  }

  PagePictures page;
  page.cut = found.cut;
  const AddressFilter filter(rule);
  std::unordered_set<std::u16string> kept;
  for (std::u16string& address : found.addresses) {
    if (page.addresses.size() >= maxAddresses) {
      break;
    }
    // A second test for duplicates, since the replacements may turn two different addresses into
    // the same one. Dropped and repeated addresses do not count towards maxAddresses.
    if (filter.Apply(address) && kept.insert(address).second) {
      page.addresses.push_back(std::move(address));
    }
  }
  return page;
}

namespace {

// The whole trimmed text must match, so a longer text such as "next chapter" is not taken.
bool IsNextText(std::string_view text) {
  text = Trim(text);
  return text == "下一页" || text == "下页" || IsWord(text, "next") || text == "›" || text == "»";
}

// Notes the first usable href of each of three kinds and walks the entire page, since the kind
// preferred most may come last. FindNextPage chooses among them afterwards.
class NextPageVisitor : public HtmlVisitor {
 public:
  bool Enter(const HtmlElement& element) override {
    const HtmlTag tag = element.Tag();
    if (tag == HtmlTag::kBase && !foundBase && element.HasAttribute("href")) {
      foundBase = true;
      baseHref = element.Attribute("href");
    } else if (tag == HtmlTag::kLink && linkNext.empty() &&
               HasToken(element.Attribute("rel"), "next")) {
      linkNext = Trim(element.Attribute("href"));
    } else if (tag == HtmlTag::kA && element.HasAttribute("href")) {
      // An empty href leaves its slot empty, so a later link can still fill it.
      if (relNext.empty() && HasToken(element.Attribute("rel"), "next")) {
        relNext = Trim(element.Attribute("href"));
      } else if (textNext.empty() && IsNextText(element.Text())) {
        textNext = Trim(element.Attribute("href"));
      }
    }
    return true;
  }

  bool foundBase = false;
  std::string_view baseHref;
  std::string_view linkNext;
  std::string_view relNext;
  std::string_view textNext;
};

// The host and port of an http or https address, in lower case; empty for any other.
std::u16string HostOf(std::u16string_view address) {
  const size_t scheme = address.find(u"://");
  if (scheme == std::u16string_view::npos || !IsWebAddress(address)) {
    return {};
  }
  std::u16string_view rest = address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of(u"/?#"));
  const size_t at = rest.rfind(u'@');
  if (at != std::u16string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  std::u16string host(rest);
  for (char16_t& c : host) {
    if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  return host;
}

}  // namespace

std::u16string FindNextPage(std::u16string_view pageAddress, std::u16string_view text,
                            AddressResolver resolve, const HtmlLimits& limits) {
  const std::string utf8 = ToUtf8(ParsedPrefix(text, limits));
  const HtmlDocument document(utf8, limits);
  NextPageVisitor visitor;
  document.Walk(visitor);
  // The page's own link element is trusted most, then a link marked rel "next", and a link known
  // only by its text last.
  const std::string_view href = !visitor.linkNext.empty()  ? visitor.linkNext
                                : !visitor.relNext.empty() ? visitor.relNext
                                                           : visitor.textNext;
  if (href.empty() || NeverFetched(href)) {
    return {};
  }
  const std::u16string base = BaseOf(visitor.baseHref, visitor.foundBase, pageAddress, resolve);
  std::u16string next = resolve(base, FromUtf8(href));
  const size_t fragment = next.find(u'#');
  if (fragment != std::u16string::npos) {
    next.resize(fragment);
  }
  const std::u16string host = HostOf(pageAddress);
  // Stays on the page's host and port; the scheme is not compared, so a step from http to https is
  // allowed. The test for an empty host is needed because two addresses that are not http or https
  // would both give an empty one and seem equal.
  if (host.empty() || HostOf(next) != host) {
    return {};
  }
  return next;
}

std::u16string PageBase(std::u16string_view pageAddress, std::u16string_view text,
                        AddressResolver resolve, const HtmlLimits& limits) {
  // "<base" followed by a blank, "/" or ">" somewhere in the text, in any letter case.
  bool mayHaveBase = false;
  // A cheap scan that spares most pages a parse. "<base href" passes by the blank after the word,
  // "<basefont" fails at its "f". A match inside a comment or a script does no harm, since the
  // parser then has the last word.
  for (size_t at = 0; at + 5 < text.size() && !mayHaveBase; ++at) {
    if (text[at] == u'<' && StartsWithWord(text.substr(at + 1, 4), "base")) {
      const char16_t next = text[at + 5];
      mayHaveBase = IsBlank(next) || next == u'/' || next == u'>';
    }
  }
  if (!mayHaveBase) {
    return std::u16string(pageAddress);
  }
  const std::string utf8 = ToUtf8(ParsedPrefix(text, limits));
  const HtmlDocument document(utf8, limits);
  HeadVisitor head;
  head.foundTitle = true;  // only the base is looked for
  document.Walk(head);
  return BaseOf(head.baseHref, head.foundBase, pageAddress, resolve);
}

}  // namespace tarnwick
