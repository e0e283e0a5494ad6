// The HTML parser and the picture finder on any page: the input's first byte picks the parser's
// memory bound (1 to 256 KiB, so that pages are cut often), then the page address, the HTML start
// and end keywords, each ended by a 0 byte, then the page. With either resolution, every address
// found is an http or https address without a fragment, none comes twice, at most the cap are
// given, the walk leaves every element it enters, the album name is never empty and never holds
// a path separator, and the next page is none or an address without a fragment.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extract/html_document.h"
#include "extract/picture_finder.h"
#include "net/url_resolution.h"
#include "tests/fuzz/fuzz_check.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

using namespace tarnwick;

namespace {

class Balance : public HtmlVisitor {
 public:
  bool Enter(const HtmlElement& element) override {
    ++open;
    (void)element.Attribute("src");
    (void)element.Text();
    return true;
  }
  void Leave(const HtmlElement&) override { --open; }
  long open = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  HtmlLimits limits;
  limits.maxTreeBytes = (size_t{data[0]} + 1) * 1024;
  limits.maxInputBytes = size_t{1} << 20;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::u16string> parts;
  while (parts.size() < 3) {
    const size_t end = std::min(bytes.find('\0'), bytes.size());
    parts.push_back(FromUtf8(bytes.substr(0, end)));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }

  const HtmlDocument document(bytes, limits);
  FUZZ_CHECK(document.ParsedBytes() <= bytes.size());
  FUZZ_CHECK(document.PeakTreeBytes() <= limits.maxTreeBytes);
  Balance balance;
  document.Walk(balance);
  FUZZ_CHECK(balance.open == 0);

  RuleSet rule;
  rule.htmlstart = parts[1];
  rule.htmlend = parts[2];
  const std::u16string page = FromUtf8(bytes);
  for (const AddressResolver resolve : {&ResolveUrlReference, &ResolveAddress}) {
    std::u16string albumName;
    const size_t cap = 1 + data[0] % 8;
    const PagePictures found =
        FindPagePictures(parts[0], page, rule, albumName, resolve, cap, limits);
    FUZZ_CHECK(found.addresses.size() <= cap);
    std::set<std::u16string> seen;
    for (const std::u16string& address : found.addresses) {
      FUZZ_CHECK(seen.insert(address).second);
      FUZZ_CHECK(address.find(u'#') == std::u16string::npos);
      FUZZ_CHECK(address.size() >= 7);
      std::u16string head = address.substr(0, 8);
      for (char16_t& c : head) {
        if (c >= u'A' && c <= u'Z') {
          c = static_cast<char16_t>(c - u'A' + u'a');
        }
      }
      FUZZ_CHECK(head.rfind(u"http://", 0) == 0 || head.rfind(u"https://", 0) == 0);
    }
    FUZZ_CHECK(!albumName.empty());
    FUZZ_CHECK(albumName.find_first_of(u"/\\") == std::u16string::npos);
    FUZZ_CHECK(albumName != u"." && albumName != u"..");

    // The next page is none, or a web address without a fragment.
    const std::u16string next = FindNextPage(parts[0], page, resolve, limits);
    if (!next.empty()) {
      FUZZ_CHECK(next.find(u'#') == std::u16string::npos);
      std::u16string head = next.substr(0, 8);
      for (char16_t& c : head) {
        if (c >= u'A' && c <= u'Z') {
          c = static_cast<char16_t>(c - u'A' + u'a');
        }
      }
      FUZZ_CHECK(head.rfind(u"http://", 0) == 0 || head.rfind(u"https://", 0) == 0);
    }
  }
  return 0;
}
