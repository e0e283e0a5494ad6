// UTF-8 to UTF-16: the project's own converter against ICU's u_strFromUTF8WithSub, on a 512 KiB
// page of mostly markup (ASCII), one of mostly Chinese text, and one with a bad byte every
// kilobyte. Reports bytes per second of UTF-8 input.

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>
#include <string_view>

#include "text/unicode.h"

namespace tarnwick {
namespace {

// Upper limit for each page; Repeat stops before it would be passed.
constexpr size_t kPageBytes = 512 * 1024;

// Adds whole copies only, so no multi-byte character is cut at the end and the page falls short of
// bytes by less than one block. block must not be empty, since only a growing page ends the loop.
std::string Repeat(std::string_view block, size_t bytes) {
  std::string page;
  while (page.size() + block.size() <= bytes) {
    page += block;
  }
  return page;
}

const std::string& Page(int kind) {
  static const std::string markup = Repeat(
      "<div class=\"item\"><img src=\"http://cdn.example/p/100001.jpg\" alt=\"\xE5\x9B\xBE\"> "
      "<span>see: srcset sources</span></div>\n",
      kPageBytes);
  static const std::string chinese = Repeat(
      "<p>\xE4\xB8\x8B\xE8\xBD\xBD\xE5\x9B\xBE\xE7\x89\x87\xEF\xBC\x8C\xE7\x9B\xB8\xE5\x86\x8C"
      "\xE5\x90\x8D\xE7\xA7\xB0\xE3\x80\x82\xE6\xB5\x8B\xE8\xAF\x95\xE6\x96\x87\xE5\xAD\x97</p>",
      kPageBytes);
  static const std::string damaged = [] {
    std::string page = chinese;
    // Overwrites bytes 512, 1536, 2560 and so on. 0xFF never occurs in valid UTF-8, and the page
    // keeps its length, so the byte rates stay comparable.
    for (size_t i = 512; i < page.size(); i += 1024) {
      page[i] = '\xFF';
    }
    return page;
  }();
  return kind == 0 ? markup : kind == 1 ? chinese : damaged;
}

std::u16string IcuFromUtf8(std::string_view bytes) {
  // No UTF-8 byte gives more than one UTF-16 unit (three bytes make one, four make two), so the
  // input size is enough; the extra unit is for the terminating NUL.
  std::u16string text(bytes.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  // A failed conversion gives an empty string.
  text.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return text;
}

void BM_OwnFromUtf8(benchmark::State& state) {
  // The first call builds the pages, so it stays outside the timed loop.
  const std::string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(FromUtf8(page));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_OwnFromUtf8)->ArgName("markup0_chinese1_damaged2")->DenseRange(0, 2);

void BM_IcuFromUtf8(benchmark::State& state) {
  const std::string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(IcuFromUtf8(page));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_IcuFromUtf8)->ArgName("markup0_chinese1_damaged2")->DenseRange(0, 2);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
