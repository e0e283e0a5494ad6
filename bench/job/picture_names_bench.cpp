// Naming a job's pictures when they all want the same name (names from the address, every one
// "a.jpg"): AddPicture into an empty save folder, the whole list per iteration. The time per
// list grows with the count alone, not with its square.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "download/download_job.h"
#include "job/job_observer.h"
#include "job/job_request.h"
#include "job/picture_list.h"
#include "job/running_job.h"
#include "net/network.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

void BM_SameNames(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "tarnwick-names-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  NetworkSession network;
  JobRequest request;
  request.network = &network;
  request.settings.nameMode = 2;
  JobObserver observer;
  const auto count = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    RunningJob job(request, observer);
    job.list.StartList(FromUtf8(folder + "/"));
    for (size_t i = 0; i < count; ++i) {
      AddPicture(job, u"http://h/" + FromUtf8(std::to_string(i)) + u"/a.jpg",
                 FromUtf8(std::to_string(i + 1)), u"");
    }
    benchmark::DoNotOptimize(job.list.fileNames.back());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SameNames)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
