// Cost of cutting picture addresses out of a page, against a bare scan for the start keyword;
// and of the picture finder (FindPagePictures: the page's conversion to UTF-8, its parse within
// the parser's bounds, the walks, resolution and filters) against Gumbo's bare parse of the same
// page, on the literal benchmarks' page and on a page of 512 KiB built as sites build theirs.
// Every benchmark reports bytes per second of UTF-16 text; the argument is the number of img
// tags, with the page growing in step (2,000 tags in 512 KiB).

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <string>
#include <string_view>
#include <vector>

#include "extract/html_document.h"
#include "extract/link_extractor.h"
#include "extract/picture_finder.h"
#include "extract/rule_set.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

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

// A page of 512 KiB as a blog or a gallery builds it: per post a linked thumbnail with a
// srcset, a lazy picture with its noscript fallback, a <picture> with AVIF and WebP sources,
// text with links and inline formatting, and the scripts and trackers around it.
std::u16string MakeSitePage() {
  std::string page =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Gallery</title>"
      "<meta property=\"og:image\" content=\"/og.jpg\"><link rel=\"stylesheet\" "
      "href=\"/s.css\"><script src=\"/app.js\"></script></head><body><header><a href=\"/\">"
      "<img src=\"/logo.svg\" alt=\"Site\" width=\"120\" height=\"32\"></a><nav><ul>"
      "<li><a href=\"/a\">A</a></li><li><a href=\"/b\">B</a></li></ul></nav></header><main>";
  for (int i = 0; page.size() < 512 * 1024 - 200; ++i) {
    const std::string n = std::to_string(i);
    page += "<article class=\"post post-" + n + "\"><h2><a href=\"/post/" + n + "/\">Post " + n +
            "</a></h2><figure class=\"wp-block-image\"><a href=\"/up/" + n +
            ".jpg\"><img src=\"/up/" + n + "-300x200.jpg\" srcset=\"/up/" + n +
            "-300x200.jpg 300w, /up/" + n + "-768x512.jpg 768w, /up/" + n +
            "-1024x683.jpg 1024w\" sizes=\"(max-width: 300px) 100vw, 300px\" class=\"wp-image-" +
            n +
            "\" width=\"300\" height=\"200\" loading=\"lazy\"></a></figure><p>Some "
            "<b>text</b> with <a href=\"/tag/x\">a link</a> and <em>more</em> words &amp; an "
            "entity.</p><img class=\"lazyload\" src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" "
            "data-src=\"/lazy/" +
            n + ".jpg\" data-srcset=\"/lazy/" + n + "-640.jpg 640w, /lazy/" + n +
            "-1280.jpg 1280w\" alt=\"\"><noscript><img src=\"/lazy/" + n +
            ".jpg\"></noscript><picture><source type=\"image/avif\" srcset=\"/pic/" + n +
            ".avif\"><source type=\"image/webp\" srcset=\"/pic/" + n + ".webp\"><img src=\"/pic/" +
            n + ".jpg\" alt=\"\"></picture><div class=\"meta\"><span class=\"date\">2024-05-0" +
            std::to_string(i % 9 + 1) +
            "</span><span class=\"author\">Ann</span></div>"
            "<script>window.dataLayer.push({post:" +
            n + "});</script></article>\n";
  }
  page += "</main><img src=\"/pixel.gif\" width=\"1\" height=\"1\"></body></html>";
  return FromUtf8(page);
}

// 0: the literal benchmarks' page of 2,000 pictures; 1: the site-built page.
const std::u16string& FinderPage(int64_t which) {
  static const std::u16string literal = MakePage(2000);
  static const std::u16string site = MakeSitePage();
  return which == 0 ? literal : site;
}

// Gumbo's own parse of the page (as UTF-8) and the freeing of its tree: with its default options
// (every parse error recorded), and with none recorded, as the finder parses.
void GumboParse(benchmark::State& state, int maxErrors) {
  const std::u16string& page = FinderPage(state.range(0));
  const std::string utf8 = ToUtf8(page);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = maxErrors;
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&options, output);
  }
  SetBytes(state, page);
}
void BM_GumboParse(benchmark::State& state) {
  GumboParse(state, -1);
}
void BM_GumboParseNoErrors(benchmark::State& state) {
  GumboParse(state, 0);
}

// The finder's parse alone (HtmlDocument within its default bounds), with the most memory the
// parser held.
void BM_HtmlDocument(benchmark::State& state) {
  const std::u16string& page = FinderPage(state.range(0));
  const std::string utf8 = ToUtf8(page);
  size_t peak = 0;
  for (auto _ : state) {
    const HtmlDocument document(utf8);
    peak = document.PeakTreeBytes();
    benchmark::DoNotOptimize(document.Root());
  }
  state.counters["peak_tree_MiB"] = static_cast<double>(peak) / (1 << 20);
  SetBytes(state, page);
}

// The whole automatic rule set on a first page (album name still empty), as the page loop runs
// ExtractPage.
void BM_FindPagePictures(benchmark::State& state) {
  const std::u16string& page = FinderPage(state.range(0));
  size_t found = 0;
  for (auto _ : state) {
    std::u16string album;
    PagePictures pictures = FindPagePictures(u"http://www.example/album/index.html", page,
                                             RuleSet{}, album, &ResolveAddress);
    found = pictures.addresses.size();
    benchmark::DoNotOptimize(pictures.addresses.data());
  }
  state.counters["pictures"] = static_cast<double>(found);
  SetBytes(state, page);
}

BENCHMARK(BM_ScanForKeyword)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitByKeyword)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractPage)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GumboParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GumboParseNoErrors)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HtmlDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPagePictures)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
