// A cookies.txt of any content: what is loaded, saved and loaded again is the same store, in the
// same order, and saving it again writes the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/cookie_store.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const test::TempDir dir;
  const std::u16string input = FromUtf8(dir.Slashed() + "input.txt");
  const std::u16string first = FromUtf8(dir.Slashed() + "first.txt");
  const std::u16string second = FromUtf8(dir.Slashed() + "second.txt");
  test::WriteFileBytes(dir.path() / "input.txt",
                       std::string(reinterpret_cast<const char*>(data), size));

  CookieStore loaded;
  FUZZ_CHECK(loaded.Load(input));
  FUZZ_CHECK(loaded.Save(first));
  CookieStore reloaded;
  FUZZ_CHECK(reloaded.Load(first));
  FUZZ_CHECK(reloaded.Lines() == loaded.Lines());
  FUZZ_CHECK(reloaded.Save(second));
  FUZZ_CHECK(test::ReadFileBytes(dir.path() / "second.txt") ==
             test::ReadFileBytes(dir.path() / "first.txt"));
  return 0;
}
