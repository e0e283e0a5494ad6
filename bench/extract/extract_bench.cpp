// Cost of cutting picture addresses out of a page, against a bare scan for the start keyword.
// Every benchmark reports bytes per second of UTF-16 text; the argument is the number of img
// tags, with the page growing in step (2,000 tags in 512 KiB).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "extract/link_extractor.h"
#include "extract/rule_set.h"
#include "text/text_toolkit.h"

namespace tarnwick {
namespace {

constexpr size_t kUnitsPerTag = 512 * 1024 / 2 / 2000;  // 131 code units of page per picture

// A page of tags * kUnitsPerTag code units: a head with a title, then one block per picture,
// each an img tag followed by filler text (with the letters of the keyword but not the keyword).
std::u16string MakePage(size_t tags) {
  const size_t units = tags * kUnitsPerTag;
  std::u16string page = u"<html><head><title>Album &amp; pictures</title></head><body>";
  const std::u16string filler =
      u"<div class=\"item\"><span>see: srcset sources, \u4E0B\u8F7D\u56FE\u7247 s r c = "
      u"</span></div>\n";
  for (size_t i = 0; i < tags; ++i) {
    std::u16string block = u"<img src=\"";
    if (i % 3 == 0) {
      block += u"http://cdn.example/p/";
    }
    for (char c : std::to_string(100000 + i)) {
      block.push_back(static_cast<char16_t>(c));
    }
    block += u".jpg\" alt=\"\">";
    while (block.size() < kUnitsPerTag) {
      block.append(filler, 0, kUnitsPerTag - block.size());
    }
    page += block;
  }
  page.resize(units, u' ');  // the head pushes the last filler past the size; cut it
  return page;
}

const std::u16string& Page(size_t tags) {
  static const std::u16string small = MakePage(2000);
  static const std::u16string large = MakePage(20000);
  return tags == 2000 ? small : large;
}

void SetBytes(benchmark::State& state, const std::u16string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size() * 2));
}

// The reference: count the start keyword with u16string_view::find.
void BM_ScanForKeyword(benchmark::State& state) {
  const std::u16string& text = Page(static_cast<size_t>(state.range(0)));
  const std::u16string_view view(text);
  const std::u16string_view key(kDefaultKstart);
  for (auto _ : state) {
    size_t count = 0;
    for (size_t pos = view.find(key); pos != std::u16string_view::npos;
         pos = view.find(key, pos + key.size())) {
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  SetBytes(state, text);
}

void BM_SplitByKeyword(benchmark::State& state) {
  const std::u16string& text = Page(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::u16string> pieces = SplitByKeyword(text, kDefaultKstart);
    benchmark::DoNotOptimize(pieces.data());
  }
  SetBytes(state, text);
}

// First page of a job (album name still empty), default keywords.
void BM_ExtractPage(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<size_t>(state.range(0)));
  RuleSet rule;
  rule.kstart = std::u16string(kDefaultKstart);
  rule.kend = std::u16string(kDefaultKend);
  std::u16string text;
  for (auto _ : state) {
    state.PauseTiming();
    text = page;
    std::u16string album;
    state.ResumeTiming();
    std::vector<std::u16string> addresses =
        ExtractPage(u"http://www.example/album/index.html", text, rule, album, &ResolveAddress);
    benchmark::DoNotOptimize(addresses.data());
  }
  SetBytes(state, page);
}

BENCHMARK(BM_ScanForKeyword)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitByKeyword)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractPage)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
