// A cookies.txt of any content: a file that is refused leaves the store empty; one that is taken
// gives the same store once saved elsewhere and loaded again, and saving that again writes the
// same bytes; saved over itself after a change, its lines that are not cookies stay as they were.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/cookie_jar_file.h"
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
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::filesystem::remove(dir.path() / "first.txt");
  std::filesystem::remove(dir.path() / "second.txt");
  test::WriteFileBytes(dir.path() / "input.txt", bytes);

  CookieStore loaded;
  const CookieFileResult read = loaded.Load(input);
  if (!read.Ok()) {
    FUZZ_CHECK(loaded.Cookies().empty());
    return 0;
  }
  FUZZ_CHECK(loaded.Save(first).Ok());
  CookieStore reloaded;
  FUZZ_CHECK(reloaded.Load(first).Ok());
  FUZZ_CHECK(reloaded.Lines() == loaded.Lines());
  FUZZ_CHECK(reloaded.Save(second).Ok());
  FUZZ_CHECK(test::ReadFileBytes(dir.path() / "second.txt") ==
             test::ReadFileBytes(dir.path() / "first.txt"));

  Cookie change;
  change.domain = "fuzz.example";
  change.name = "changed";
  loaded.Add(change);
  FUZZ_CHECK(loaded.Save(input).written);
  const CookieFileContent before = ParseCookieFile(bytes);
  const CookieFileContent after = ParseCookieFile(test::ReadFileBytes(dir.path() / "input.txt"));
  FUZZ_CHECK(after.keptLines == before.keptLines);
  FUZZ_CHECK(after.unreadLines == read.unreadLines);
  return 0;
}
