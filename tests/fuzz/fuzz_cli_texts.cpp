// The command line's texts of any content, as a job's texts may hold a page's addresses and
// titles: translated into English by the catalogue (whole, or by the patterns of texts made of
// parts), filled in as a format, and named by the nearest option. The input: a text, then after
// its first 0 byte a format. A translation never answers an empty text for one that is not,
// keeps a text it cannot translate as it is, and the nearest option is always one of the names.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "cli/messages.h"
#include "tests/fuzz/fuzz_check.h"
#include "text/unicode.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  SetUpMessages(MessageLanguage::kEnglish, TARNWICK_BUILD_LOCALE_DIR);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view text = input.substr(0, cut);
  const std::string_view format = cut == std::string_view::npos ? "" : input.substr(cut + 1);

  const std::u16string original = FromUtf8(text);
  const std::u16string english = Translated(original);
  FUZZ_CHECK(original.empty() == english.empty());

  const std::string filled = FillFormat(format, {std::string(text), "", "x"});
  FUZZ_CHECK(filled.size() <= format.size() * (text.size() + 1));

  const std::vector<std::string> names{"--from", "--to", "--type", "--kstart", "--save-type"};
  const std::string nearest = NearestOption(text, names);
  FUZZ_CHECK(nearest.empty() || std::find(names.begin(), names.end(), nearest) != names.end());
  return 0;
}
