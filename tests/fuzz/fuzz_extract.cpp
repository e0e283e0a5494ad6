// Page extraction with a random rule set: the input is split at 0 bytes into the eight keywords,
// the page address and the page text. With either resolution, a page never yields more pictures
// than it has start keywords, and the album name taken from it is never empty and never holds a
// path separator; the standard resolution gives exactly the addresses libcurl's URL API alone
// gives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/link_extractor.h"
#include "net/url_resolution.h"
#include "tests/fuzz/fuzz_check.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::u16string> parts;
  while (parts.size() < 9) {
    const size_t end = std::min(bytes.find('\0'), bytes.size());
    parts.push_back(FromUtf8(bytes.substr(0, end)));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  const std::u16string page = FromUtf8(bytes);

  RuleSet rule;
  rule.kstart = parts[0];
  rule.kend = parts[1];
  rule.kinclude = parts[2];
  rule.kexclude = parts[3];
  rule.kold = parts[4];
  rule.knew = parts[5];
  rule.htmlstart = parts[6];
  rule.htmlend = parts[7];
  if (rule.kstart.empty() || rule.kend.empty()) {
    return 0;  // the page loop refuses such a rule set before any page is read
  }
  std::vector<std::u16string> standard;
  for (const AddressResolver resolve :
       {&ResolveUrlReference, &ResolveAddress, &ResolveUrlReferenceByLibrary}) {
    std::u16string text = page;
    std::u16string albumName;
    const std::vector<std::u16string> pictures =
        ExtractPage(parts[8], text, rule, albumName, resolve);
    if (resolve == &ResolveUrlReference) {
      standard = pictures;
    } else if (resolve == &ResolveUrlReferenceByLibrary) {
      FUZZ_CHECK(pictures == standard);
    }
    FUZZ_CHECK(pictures.size() <= CountOccurrences(page, rule.kstart));
    FUZZ_CHECK(!albumName.empty());
    FUZZ_CHECK(albumName.find_first_of(u"/\\") == std::u16string::npos);
    FUZZ_CHECK(albumName != u"." && albumName != u"..");
  }
  return 0;
}
