// Cost of cutting the picture addresses out of a page with the default literal keywords
// (ExtractPage, the first page of a job) under each address resolution a job can use: Arg 0 the
// folder join of rule sets written against it, Arg 1 the default standard resolution, Arg 2 the
// standard resolution by libcurl's URL API alone (what the default costs without its way for
// plain references). The page is that of bench_extract's BM_ExtractPage: 2,000 img tags in
// 512 KiB, every third with an absolute address, the others relative. Reports bytes per second
// of UTF-16 text and addresses per second.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "extract/link_extractor.h"
#include "extract/rule_set.h"
#include "net/network.h"
#include "net/url_resolution.h"
#include "text/text_toolkit.h"

namespace tarnwick {
namespace {

constexpr size_t kTags = 2000;
constexpr size_t kUnitsPerTag = 512 * 1024 / 2 / kTags;

std::u16string MakePage() {
  std::u16string page = u"<html><head><title>Album &amp; pictures</title></head><body>";
  const std::u16string filler =
      u"<div class=\"item\"><span>see: srcset sources, \u4E0B\u8F7D\u56FE\u7247 s r c = "
      u"</span></div>\n";
  for (size_t i = 0; i < kTags; ++i) {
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
  page.resize(kTags * kUnitsPerTag, u' ');
  return page;
}

void BM_ExtractPage(benchmark::State& state) {
  static const std::u16string page = MakePage();
  const AddressResolver resolvers[] = {&ResolveAddress, &ResolveUrlReference,
                                       &ResolveUrlReferenceByLibrary};
  const AddressResolver resolve = resolvers[state.range(0)];
  RuleSet rule;
  rule.kstart = std::u16string(kDefaultKstart);
  rule.kend = std::u16string(kDefaultKend);
  std::u16string text;
  size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    text = page;
    std::u16string album;
    state.ResumeTiming();
    std::vector<std::u16string> addresses =
        ExtractPage(u"http://www.example/album/index.html", text, rule, album, resolve);
    found = addresses.size();
    benchmark::DoNotOptimize(addresses.data());
  }
  if (found != kTags) {
    state.SkipWithError("not every address was found");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size() * 2));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTags));
}
BENCHMARK(BM_ExtractPage)
    ->ArgName("resolution")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  // The first session of the process, before any thread (net/network.h).
  tarnwick::NetworkSession session;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
