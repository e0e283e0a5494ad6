// "soft.dat" of any content and length: the record is its first 2412 bytes, zero-padded; loading
// corrects it, writes it back whole, and a second load gives the same record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string expected(bytes.substr(0, kSettingsFileSize));
  expected.resize(kSettingsFileSize, '\0');
  FUZZ_CHECK(SettingsToBytes(SettingsFromBytes(bytes)) == expected);

  static const test::TempDir dir;
  const std::u16string folder = FromUtf8(dir.Slashed());
  test::WriteFileBytes(dir.path() / "soft.dat", std::string(bytes));
  const AppSettings loaded = LoadSettings(folder);
  FUZZ_CHECK(loaded.threadCount >= 1 && loaded.threadCount <= 15);
  FUZZ_CHECK(loaded.timeoutSec >= 10);
  const std::string written = test::ReadFileBytes(dir.path() / "soft.dat");
  FUZZ_CHECK(written == SettingsToBytes(loaded));
  FUZZ_CHECK(SettingsToBytes(LoadSettings(folder)) == written);
  return 0;
}
