#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unicode/ucnv.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/cookie_store.h"
#include "net/http_fetcher.h"
#include "net/network.h"
#include "net/text_decoding.h"
#include "net/url_resolution.h"
#include "tests/support/gzip.h"
#include "tests/support/http_test_server.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

constexpr std::size_t kPageBytes = 512 * 1024;

// A picture-gallery page of about kPageBytes: markup with Chinese captions in the given
// encoding (chinese is the caption text in that encoding).
std::string MakePage(const std::string& chinese) {
  std::string page = "<html><head><title>" + chinese + "</title></head><body>\n";
  for (int i = 0; page.size() < kPageBytes; ++i) {
    page += "<div class=\"pic\"><a href=\"/album/" + std::to_string(i) + ".html\"><img src=\"" +
            "http://img.example.com/pics/2024/" + std::to_string(i) + ".jpg\" alt=\"" + chinese +
            "\"></a><p>" + chinese + chinese + " &amp; " + chinese + "</p></div>\n";
  }
  return page;
}

// The gallery page in GBK, sent gzip-compressed with no label: DecodeText inflates it, finds it
// is not UTF-8, converts it from GBK and decodes its entities.
void BM_DecodeGzipGbkPage(benchmark::State& state) {
  const std::string gbk = TextToGbk(u"美丽的风景图片下载");
  const std::string page = MakePage(gbk);
  HttpFetcher fetcher;
  fetcher.body = test::GzipBytes(page);
  fetcher.compressed = true;
  fetcher.responseHeaders = u"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(fetcher.DecodeText(TextDecoding{}));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_DecodeGzipGbkPage)->Unit(benchmark::kMillisecond);

// The limit for the page above: zlib inflating it in one call into a buffer of the page's own
// size, and ICU converting that from GBK in one call into a buffer of as many units.
void BM_RawZlibIcuGbkPage(benchmark::State& state) {
  const std::string page = MakePage(TextToGbk(u"美丽的风景图片下载"));
  std::string body = test::GzipBytes(page);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-936-2000", &status);
  if (U_FAILURE(status)) {
    state.SkipWithError("no GBK converter");
    return;
  }
  for (auto _ : state) {
    std::string inflated(page.size(), '\0');
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    stream.next_in = reinterpret_cast<Bytef*>(body.data());
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
    stream.avail_out = static_cast<uInt>(inflated.size());
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END) {
      state.SkipWithError("inflate failed");
    }
    inflateEnd(&stream);
    std::u16string text(inflated.size(), u'\0');
    status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(converter, text.data(), static_cast<int32_t>(text.size()), inflated.data(),
                      static_cast<int32_t>(inflated.size()), &status);
    text.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    benchmark::DoNotOptimize(text);
  }
  ucnv_close(converter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RawZlibIcuGbkPage)->Unit(benchmark::kMillisecond);

void BM_DecodeUtf8Page(benchmark::State& state) {
  const std::string page = MakePage(ToUtf8(u"美丽的风景图片下载"));
  HttpFetcher fetcher;
  fetcher.body = page;
  fetcher.responseHeaders = u"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(fetcher.DecodeText(TextDecoding{}));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_DecodeUtf8Page)->Unit(benchmark::kMillisecond);

// Adds the CPU time (user and system) of the thread that makes it, from then until its end, to
// total: the fetching threads' own cost, without the loopback server's.
class ThreadCpu {
 public:
  explicit ThreadCpu(std::atomic<int64_t>& total) : total_(total), start_(Now()) {}
  ~ThreadCpu() { total_ += Now() - start_; }
  ThreadCpu(const ThreadCpu&) = delete;
  ThreadCpu& operator=(const ThreadCpu&) = delete;

 private:
  static int64_t Now() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
  }
  std::atomic<int64_t>& total_;
  const int64_t start_;
};

// 2,000 small bodies fetched by six threads; argument 1 keeps connections alive, 0 does not.
void BM_Fetch2000SmallBodies(benchmark::State& state) {
  constexpr int kRequests = 2000;
  constexpr int kThreads = 6;
  test::HttpTestServer server;
  server.Serve("/pic.jpg", std::string(2048, 'p'), "image/jpeg");
  const std::u16string url = FromUtf8(server.Url("/pic.jpg"));
  NetworkSession session;  // ends before the server
  session.SetConnectionReuse(state.range(0) != 0);
  std::atomic<int> failures{0};
  std::atomic<int64_t> clientCpuUs{0};
  for (auto _ : state) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        const ThreadCpu cpu(clientCpuUs);
        HttpFetcher fetcher;  // as a download worker keeps it
        fetcher.keepTransfer = true;
        const HttpRequest request(url, {}, 20000);
        while (next.fetch_add(1) < kRequests) {
          if (!Fetch(session, request, fetcher)) {
            ++failures;
          }
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.counters["failures"] = failures.load();
  state.counters["clientCpuUsPerFetch"] =
      static_cast<double>(clientCpuUs.load()) / static_cast<double>(state.iterations() * kRequests);
}
BENCHMARK(BM_Fetch2000SmallBodies)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// 2,000 pictures fetched by six threads over kept-alive connections while the session keeps
// cookies: the first argument is how many belong to 30 other sites (none goes with a picture),
// the second how many belong to the picture's host (each picture carries them all; the store
// keeps 180 of one site at most).
void BM_Fetch2000PicturesWithKeptCookies(benchmark::State& state) {
  constexpr int kRequests = 2000;
  constexpr int kThreads = 6;
  constexpr int kSites = 30;
  test::HttpTestServer server;
  server.Serve("/pic.jpg", std::string(2048, 'p'), "image/jpeg");
  const std::u16string url = FromUtf8(server.Url("/pic.jpg"));
  NetworkSession session;  // ends before the server
  CookieStore& cookies = session.Cookies();
  for (int64_t i = 0; i < state.range(0); ++i) {
    const std::string site = "site" + std::to_string(i % kSites) + ".example.com";
    cookies.AddLine("." + site + "\tTRUE\t/\tFALSE\t4102444800\tid" + std::to_string(i) +
                    "\tvalue-of-a-kept-cookie");
  }
  for (int64_t i = 0; i < state.range(1); ++i) {
    cookies.AddLine("127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tpic" + std::to_string(i) +
                    "\tvalue-of-a-kept-cookie");
  }
  std::atomic<int> failures{0};
  std::atomic<int64_t> clientCpuUs{0};
  for (auto _ : state) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        const ThreadCpu cpu(clientCpuUs);
        HttpFetcher fetcher;  // as a download worker keeps it
        fetcher.keepTransfer = true;
        const HttpRequest request(url, {}, 20000);
        while (next.fetch_add(1) < kRequests) {
          if (!Fetch(session, request, fetcher)) {
            ++failures;
          }
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.counters["failures"] = failures.load();
  state.counters["clientCpuUsPerFetch"] =
      static_cast<double>(clientCpuUs.load()) / static_cast<double>(state.iterations() * kRequests);
  const std::vector<test::TestRequest> seen = server.Requests();
  state.counters["cookieBytes"] =
      seen.empty() ? 0.0 : static_cast<double>(seen.back().Header("Cookie").size());
}
BENCHMARK(BM_Fetch2000PicturesWithKeptCookies)
    ->Args({0, 0})
    ->Args({300, 0})
    ->Args({0, 20})
    ->Args({280, 20})
    ->Args({0, 300})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The addresses of one gallery page resolved the standard way: relative, root-relative,
// protocol-relative and absolute ones, some with Chinese in them.
void BM_ResolveUrlReference(benchmark::State& state) {
  const std::u16string page = u"http://www.example.com/gallery/2024/05/index.html?page=2";
  const std::u16string references[] = {u"img/001.jpg", u"/uploads/2024/05/002.jpg",
                                       u"//cdn.example.com/p/003.jpg", u"../../big/004.jpg",
                                       u"http://img.example.com/图片/005.jpg"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResolveUrlReference(page, references[i++ % 5]));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ResolveUrlReference);

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  setenv("no_proxy", "*", 1);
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
