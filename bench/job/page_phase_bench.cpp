// The page phase of a job whose page lists 2,000 pictures in 512 KiB: the page fetched from a
// loopback server and decoded, its pictures found (Arg 0: the default literal keywords, as
// ExtractPage cuts them; Arg 1: the automatic rule set, FindPagePictures) with the default
// address resolution, and each one listed and named (AddPicture, numbered names, an empty save
// folder). "extract only" leaves out the fetch.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download/download_job.h"
#include "extract/link_extractor.h"
#include "extract/picture_finder.h"
#include "job/job_observer.h"
#include "job/job_request.h"
#include "job/page_loop.h"
#include "job/picture_list.h"
#include "job/running_job.h"
#include "net/http_fetcher.h"
#include "net/network.h"
#include "tests/support/http_test_server.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

constexpr size_t kPictures = 2000;

// 512 KiB, a picture every 262 bytes, as a gallery page holds them: each in a figure with a
// caption and a paragraph of text, every fourth with a srcset.
std::string MakePage() {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Album</title>"
      "<script src=\"/app.js\"></script></head><body><main>";
  const size_t block = 512 * 1024 / kPictures;
  for (size_t i = 0; i < kPictures; ++i) {
    const std::string n = std::to_string(100000 + i);
    std::string item = "<figure><img src=\"/p/" + n + ".jpg\"";
    if (i % 4 == 0) {
      item += " srcset=\"/p/" + n + ".jpg 1x, /p/" + n + "@2x.jpg 2x\"";
    }
    item += " alt=\"\"><figcaption>Picture " + n + " of the album</figcaption></figure>\n<p>";
    while (item.size() < block - 5) {
      item += "words ";
    }
    item.resize(block - 5);
    item += "</p>\n";
    page += item;
  }
  page += "</main></body></html>";
  return page;
}

void BM_PagePhase(benchmark::State& state, bool fetch) {
  NetworkSession network;
  test::HttpTestServer server;
  const std::string page = MakePage();
  server.Serve("/album.html", page, "text/html; charset=utf-8");
  const std::u16string address = FromUtf8(server.Url("/album.html"));
  const std::u16string pageText = FromUtf8(page);
  std::string folder = (std::filesystem::temp_directory_path() / "tarnwick-phase-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  JobRequest request;
  request.network = &network;
  JobObserver observer;
  const AddressResolver resolve = ResolverFor(AppConfig{}.addressResolution);
  RuleSet literal;
  literal.kstart = kDefaultKstart;
  literal.kend = kDefaultKend;
  const bool finder = state.range(0) == 1;
  size_t listed = 0;
  for (auto _ : state) {
    RunningJob job(request, observer);
    job.list.StartList(FromUtf8(folder + "/"));
    std::u16string text;
    if (fetch) {
      HttpRequest pageRequest(address, u"", 20000);
      pageRequest.acceptCompressed = true;
      HttpFetcher fetcher;
      if (!Fetch(network, pageRequest, fetcher)) {
        state.SkipWithError("fetch failed");
        break;
      }
      text = fetcher.DecodeText(
          TextDecoding{.inflate = true, .charset = Charset::kDetect, .ansi = AnsiCodePage()});
    } else {
      text = pageText;
    }
    const std::vector<std::u16string> pictures =
        finder ? FindPagePictures(address, text, RuleSet{}, job.albumName, resolve).addresses
               : ExtractPage(address, text, literal, job.albumName, resolve);
    for (size_t i = 0; i < pictures.size(); ++i) {
      AddPicture(job, pictures[i], FromUtf8(std::to_string(i + 1)), u"");
    }
    listed = job.list.picUrls.size();
  }
  state.counters["pictures"] = static_cast<double>(listed);
  std::filesystem::remove_all(folder);
}

void BM_PagePhaseWhole(benchmark::State& state) {
  BM_PagePhase(state, true);
}
void BM_PagePhaseExtractOnly(benchmark::State& state) {
  BM_PagePhase(state, false);
}
BENCHMARK(BM_PagePhaseWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagePhaseExtractOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
