// "tarnwick.ini" of any content: reading never fails, and what is written for the configuration
// read gives the same configuration back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/app_config.h"
#include "tests/fuzz/fuzz_check.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const AppConfig config = ParseAppConfig(text);
  const std::string written = FormatAppConfig(config);
  FUZZ_CHECK(FormatAppConfig(ParseAppConfig(written)) == written);
  return 0;
}
