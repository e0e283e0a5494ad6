// The fault matrix: the built tarnwick-cli against a loopback server that misbehaves on command,
// for a page and for pictures (one at fault, and six at once so that every download slot holds
// one). Each run must end by itself within its limit plus two seconds, stay under 400 MB of
// resident memory, say what went wrong (stderr lines and exit status), and leave no file under a
// picture's name that is not the whole body the server sent.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fault_server.h"
#include "tests/support/gzip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_SANITIZED 1
#elif defined(__SANITIZE_THREAD__)
#define TARNWICK_SANITIZED 1
#define TARNWICK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_SANITIZED 1
#elif __has_feature(thread_sanitizer)
#define TARNWICK_SANITIZED 1
#define TARNWICK_THREAD_SANITIZER 1
#endif
#endif

namespace tarnwick {
namespace {

using test::ChildProcess;
using test::FaultServer;
using test::ReadFileBytes;
using test::TempDir;
using test::TlsTestServer;
using Step = FaultServer::Step;

constexpr long long kPeakLimitBytes = 400LL << 20;
constexpr auto kMargin = std::chrono::milliseconds(2000);
// Sanitizer builds run the same cases several times slower; their memory is not the program's.
#ifdef TARNWICK_SANITIZED
constexpr int kSlowdown = 4;
constexpr bool kMeasureMemory = false;
#else
constexpr int kSlowdown = 1;
constexpr bool kMeasureMemory = true;
#endif
// Under ThreadSanitizer one thread decoding hundreds of megabytes takes a minute and gigabytes;
// those cases hold nothing for it to find.
#ifdef TARNWICK_THREAD_SANITIZER
constexpr bool kRunHeavyCases = false;
#else
constexpr bool kRunHeavyCases = true;
#endif

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, 'j');
const std::string kGoodJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(2000, 'g');

// Where the faulty resource lives and how the case's servers are reached.
struct Site {
  FaultServer server;
  std::unique_ptr<TlsTestServer> tls;
};

// A misbehaving answer for the resource at path, whose proper body is body. Answers the address
// the resource is requested at.
using FaultMaker = std::string (*)(Site& site, const std::string& path, const std::string& body);

std::string Route(Site& site, const std::string& path, std::vector<Step> script) {
  site.server.Route(path, std::move(script));
  return site.server.Url(path);
}

std::string StallBeforeHeaders(Site& site, const std::string& path, const std::string&) {
  return Route(site, path, {FaultServer::Stall()});
}

std::string StallAfterHeaders(Site& site, const std::string& path, const std::string& body) {
  return Route(site, path,
               {FaultServer::Send(FaultServer::Head(200, static_cast<long long>(body.size())) +
                                  body.substr(0, body.size() / 2)),
                FaultServer::Stall()});
}

std::string ByteASecond(Site& site, const std::string& path, const std::string& body) {
  return Route(site, path,
               {FaultServer::Send(FaultServer::Head(200, static_cast<long long>(body.size()))),
                FaultServer::Trickle(body, 1000)});
}

std::string ResetMidBody(Site& site, const std::string& path, const std::string& body) {
  return Route(site, path,
               {FaultServer::Send(FaultServer::Head(200, static_cast<long long>(body.size())) +
                                  body.substr(0, body.size() / 2)),
                FaultServer::Wait(100), FaultServer::Reset()});
}

std::string LengthLongerThanBody(Site& site, const std::string& path, const std::string& body) {
  return Route(
      site, path,
      {FaultServer::Send(FaultServer::Head(200, static_cast<long long>(body.size()) * 2) + body)});
}

// Content-Length announces half the body: the response is that half, the rest is not part of it.
std::string LengthShorterThanBody(Site& site, const std::string& path, const std::string& body) {
  return Route(
      site, path,
      {FaultServer::Send(FaultServer::Head(200, static_cast<long long>(body.size() / 2)) + body)});
}

std::string NotFound(Site& site, const std::string& path, const std::string&) {
  return Route(site, path,
               {FaultServer::Send(FaultServer::Response(404, "text/html", "<html>gone</html>"))});
}

std::string ServerError(Site& site, const std::string& path, const std::string&) {
  return Route(site, path,
               {FaultServer::Send(FaultServer::Response(500, "text/html", "<html>oops</html>"))});
}

std::string RedirectLoop(Site& site, const std::string& path, const std::string&) {
  return Route(site, path,
               {FaultServer::Send(FaultServer::Head(302, 0, "Location: " + path + "\r\n"))});
}

std::string RedirectToFtp(Site& site, const std::string& path, const std::string&) {
  return Route(
      site, path,
      {FaultServer::Send(FaultServer::Head(
          302, 0,
          "Location: ftp://127.0.0.1:" + std::to_string(site.server.Port()) + "/x.jpg\r\n"))});
}

std::string RedirectToFile(Site& site, const std::string& path, const std::string&) {
  return Route(site, path,
               {FaultServer::Send(FaultServer::Head(302, 0, "Location: file:///etc/passwd\r\n"))});
}

std::string MegabyteOfHeaders(Site& site, const std::string& path, const std::string& body) {
  std::string lines;
  for (int i = 0; lines.size() < (1 << 20) + (64 << 10); ++i) {
    lines += "X-Filler-" + std::to_string(i) + ": " + std::string(200, 'h') + "\r\n";
  }
  return Route(site, path,
               {FaultServer::Send(
                   FaultServer::Head(200, static_cast<long long>(body.size()), lines) + body)});
}

std::string HtmlInsteadOfPicture(Site& site, const std::string& path, const std::string&) {
  return Route(
      site, path,
      {FaultServer::Send(FaultServer::Response(200, "text/html", "<html>not a picture</html>"))});
}

std::string HtmlBody(const std::string&) {
  return "<html>not a picture</html>";
}

std::string SelfSignedHttps(Site& site, const std::string& path, const std::string& body) {
  if (!site.tls) {
    site.tls = std::make_unique<TlsTestServer>(body, "image/jpeg");
  }
  return site.tls->Url(path);
}

// 1 GiB of "A" in 1 MiB of gzip.
std::string GzipBomb(Site& site, const std::string& path, const std::string&) {
  const std::string bomb = test::GzipBombBytes(1024, 'A');
  return Route(site, path,
               {FaultServer::Send(
                   FaultServer::Head(200, static_cast<long long>(bomb.size()),
                                     "Content-Type: text/html\r\nContent-Encoding: gzip\r\n") +
                   bomb)});
}

// A bomb of elements: 256 MiB of "<p>x", the most a page's text holds, and what the HTML parser
// reads of it as dense a tree as a page makes.
std::string GzipBombOfElements(Site& site, const std::string& path, const std::string&) {
  const std::string bomb = test::GzipBombBytes(256, "<p>x");
  return Route(site, path,
               {FaultServer::Send(
                   FaultServer::Head(200, static_cast<long long>(bomb.size()),
                                     "Content-Type: text/html\r\nContent-Encoding: gzip\r\n") +
                   bomb)});
}

// The bomb compressed once more, sent as "gzip, gzip".
std::string DoubleGzipBomb(Site& site, const std::string& path, const std::string&) {
  const std::string bomb = test::GzipBytes(test::GzipBombBytes(1024, 'A'));
  return Route(
      site, path,
      {FaultServer::Send(
          FaultServer::Head(200, static_cast<long long>(bomb.size()),
                            "Content-Type: text/html\r\nContent-Encoding: gzip, gzip\r\n") +
          bomb)});
}

std::string LongPage(Site& site, const std::string& path, long long size) {
  return Route(site, path,
               {FaultServer::Send(FaultServer::Head(200, size, "Content-Type: text/html\r\n")),
                FaultServer::Repeat("<p>a very long page</p>\n", static_cast<uint64_t>(size))});
}

// Past the 256 MiB cap of a page body.
std::string ThreeHundredMegabytes(Site& site, const std::string& path, const std::string&) {
  return LongPage(site, path, 300LL * 1000 * 1000);
}

// Just under the cap: the body is taken whole, and its text must fit beside it.
std::string TwoHundredFiftyFiveMegabytes(Site& site, const std::string& path, const std::string&) {
  return LongPage(site, path, 255LL * 1000 * 1000);
}

// The picture's first bytes, then a body without end (and without a length), as fast as the
// client takes it.
std::string EndlessBody(Site& site, const std::string& path, const std::string& body) {
  return Route(site, path,
               {FaultServer::Send(FaultServer::Head(200, -1) + body.substr(0, 4)),
                FaultServer::Repeat("endless ", UINT64_MAX)});
}

// 1100 bytes a second for four minutes: more than 1 KB within every stall limit of 2 s, so that
// only the limit on a picture's whole transfer ends it.
std::string SteadyTrickle(Site& site, const std::string& path, const std::string& body) {
  const std::string large = body + std::string(256 << 10, 't');
  return Route(site, path,
               {FaultServer::Send(FaultServer::Head(200, static_cast<long long>(large.size()))),
                FaultServer::Trickle(large, 1000, 1100)});
}

enum class At { Page, Pictures };

struct FaultCase {
  const char* name;
  At at;
  FaultMaker make;
  int limitMs;       // the limit the fault meets, plus the pause of 1 s after a failed attempt
  int exit;          // the exit status of the run
  const char* seen;  // the reason on the stderr line of each faulty resource; null: no failure
  // What a saved faulty picture must hold, from its proper body; null: the proper body.
  std::string (*savedBody)(const std::string& body) = nullptr;
  bool heavy = false;                     // hundreds of megabytes to take in (see kRunHeavyCases)
  std::vector<std::string> options = {};  // for the command line, after the limits below
  const char* shown = nullptr;            // a status text the run must print; null: any
};

std::string FirstHalf(const std::string& body) {
  return body.substr(0, body.size() / 2);
}

// The page of a run: its title, the pictures, then filler so that it is over 2 KiB (a page
// trickled a byte at a second never completes within the limits).
std::string PageBody(const std::vector<std::string>& pictures) {
  std::string page = "<title>matrix</title>";
  for (const std::string& picture : pictures) {
    page += "<img src=\"" + picture + "\">";
  }
  return page + "<p>" + std::string(2500, ' ') + "</p>";
}

// The regular files under folder, by path relative to it.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    return files;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path());
    }
  }
  return files;
}

// The lines of text that hold part.
size_t CountLines(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end;
    count += text.substr(at, end - at).find(part) != std::string::npos ? 1 : 0;
    at = end + 1;
  }
  return count;
}

// One case at a given number of faulty pictures (0 for a page case).
struct MatrixRun {
  FaultCase fault;
  int faulty;
};

void PrintTo(const MatrixRun& r, std::ostream* out) {
  *out << r.fault.name << " x" << r.faulty;
}

class FaultMatrix : public ::testing::Test {
 protected:
  // Runs the case; checks time, memory, crash, outcome and files. With assertMemory false the
  // peak is only reported.
  void RunCase(const MatrixRun& run, bool assertMemory) {
    const FaultCase& c = run.fault;
    if (c.heavy && !kRunHeavyCases) {
      GTEST_SKIP() << "too slow under ThreadSanitizer";
    }
    Site site;
    std::vector<std::string> pictures;
    std::map<std::string, std::string> expected;  // album file -> the bytes it must hold
    for (int i = 0; i < run.faulty; ++i) {
      const std::string path = "/bad" + std::to_string(i) + ".jpg";
      pictures.push_back(c.make(site, path, kJpeg));
      if (c.seen == nullptr) {
        expected["matrix/" + std::to_string(i + 1) + ".jpg"] =
            c.savedBody != nullptr ? c.savedBody(kJpeg) : kJpeg;
      }
    }
    site.server.Serve("/good.jpg", "image/jpeg", kGoodJpeg);
    pictures.push_back(site.server.Url("/good.jpg"));
    std::string pageUrl;
    if (c.at == At::Page) {
      pageUrl = c.make(site, "/page.html", PageBody(pictures));
      if (c.exit == 0) {
        expected["matrix/1.jpg"] = kGoodJpeg;
      }
    } else {
      site.server.Serve("/page.html", "text/html", PageBody(pictures));
      pageUrl = site.server.Url("/page.html");
      expected["matrix/" + std::to_string(run.faulty + 1) + ".jpg"] = kGoodJpeg;
    }

    TempDir work;
    const std::filesystem::path save = work.path() / "saved";
    const std::chrono::milliseconds limit((c.limitMs + 500) * kSlowdown);
    std::vector<std::string> args{TARNWICK_CLI_PATH, pageUrl, "--save", save.string(),
                                  "--stall-timeout", "2", "--response-timeout", "2",
                                  // One try of each picture, six at once: the limits of a single
                                  // attempt are measured here (retries have tests of their own).
                                  "--retries", "0", "--threads", "6"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ChildProcess cli(work.path(), args);
    ASSERT_TRUE(cli.Started());
    const bool ended = cli.WaitFor(limit + kMargin + std::chrono::seconds(30));
    const std::string err = cli.Err();
    const std::string trace = std::string(c.name) + "\nstderr:\n" + err;
    ASSERT_TRUE(ended) << "still running after " << cli.Elapsed().count() << " ms\n" << trace;
    EXPECT_EQ(cli.TermSignal(), 0) << trace;
    EXPECT_LE(cli.Elapsed().count(), (limit + kMargin).count()) << trace;
    const long long peakMb = cli.PeakRssBytes() >> 20;
    RecordProperty("peak_rss_mb", std::to_string(peakMb));
    RecordProperty("elapsed_ms", std::to_string(cli.Elapsed().count()));
    if (assertMemory) {
      EXPECT_LT(cli.PeakRssBytes(), kPeakLimitBytes) << peakMb << " MB\n" << trace;
    }

    EXPECT_EQ(cli.ExitCode(), c.exit) << trace;
    // The status and progress lines go to stderr too; only a failure or a message starts with
    // the program's name.
    if (c.shown != nullptr) {
      EXPECT_NE(err.find(c.shown), std::string::npos) << trace;
    }
    EXPECT_EQ(cli.Out(), "") << trace;
    if (c.seen == nullptr) {
      EXPECT_EQ(err.find("tarnwick-cli: "), std::string::npos) << trace;
    } else if (c.at == At::Page) {
      EXPECT_NE(err.find("网页未读取\t" + pageUrl + "\t\t"), std::string::npos) << trace;
      EXPECT_NE(err.find(c.seen), std::string::npos) << trace;
    } else {
      EXPECT_EQ(CountLines(err, "图片未保存\t"), static_cast<size_t>(run.faulty)) << trace;
      EXPECT_EQ(CountLines(err, "图片未保存\t" + pictures[0] + "\t"), 1u) << trace;
      EXPECT_EQ(CountLines(err, c.seen), static_cast<size_t>(run.faulty)) << trace;
    }
    // Whole bodies only, under the pictures' own names; no temporary file left behind.
    EXPECT_EQ(FilesUnder(save), expected) << trace;
  }
};

class FaultMatrixTest : public FaultMatrix, public ::testing::WithParamInterface<MatrixRun> {};

TEST_P(FaultMatrixTest, EndsInTimeAndReportsIt) {
  const MatrixRun& run = GetParam();
  RunCase(run, kMeasureMemory);
}

// The picture cases are run with one picture at fault and with six (every one of six download
// slots busy).
// Limits: --stall-timeout 2 and --response-timeout 2, and, where a case names them, the largest
// picture and the longest transfer of a picture far below their defaults.
const FaultCase kPictureFaults[] = {
    {"stall before the headers", At::Pictures, &StallBeforeHeaders, 3000, 4, "2 秒内没有响应"},
    {"stall after the headers", At::Pictures, &StallAfterHeaders, 3000, 4, "2 秒内没有收到数据"},
    {"one byte a second", At::Pictures, &ByteASecond, 3000, 4, "2 秒内收到的数据不足 1 KB"},
    {"reset in the middle of the body", At::Pictures, &ResetMidBody, 1100, 4,
     "传输失败：Recv failure: Connection reset by peer"},
    {"Content-Length longer than the body", At::Pictures, &LengthLongerThanBody, 1000, 4,
     "传输失败：transfer closed with 3004 bytes remaining to read"},
    {"Content-Length shorter than the body", At::Pictures, &LengthShorterThanBody, 0, 0, nullptr,
     &FirstHalf},
    {"a header block of over 1 MB", At::Pictures, &MegabyteOfHeaders, 1000, 4,
     "传输失败：Too large response headers"},
    {"404", At::Pictures, &NotFound, 1000, 4, "服务器返回 HTTP 404"},
    {"500", At::Pictures, &ServerError, 1000, 4, "服务器返回 HTTP 500"},
    {"redirect loop", At::Pictures, &RedirectLoop, 1000, 4,
     "传输失败：Maximum (10) redirects followed"},
    {"redirect to ftp", At::Pictures, &RedirectToFtp, 1000, 4,
     "传输失败：Protocol \"ftp\" not supported"},
    {"redirect to file", At::Pictures, &RedirectToFile, 1000, 4,
     "传输失败：Protocol \"file\" not supported"},
    {"a picture that is HTML", At::Pictures, &HtmlInsteadOfPicture, 0, 4, "不是图片（text/html）"},
    {"a picture that is HTML, kept",
     At::Pictures,
     &HtmlInsteadOfPicture,
     0,
     0,
     nullptr,
     &HtmlBody,
     false,
     {"--keep-non-pictures"}},
    {"self-signed https", At::Pictures, &SelfSignedHttps, 1000, 4,
     "传输失败：SSL certificate problem"},
    {"an endless body",
     At::Pictures,
     &EndlessBody,
     1000,
     4,
     "超过最大大小 1 MB",
     nullptr,
     false,
     {"--picture-size-limit", "1"}},
    {"a steady trickle above the stall limit",
     At::Pictures,
     &SteadyTrickle,
     3000,
     4,
     "超过最长传输时间 3 秒",
     nullptr,
     false,
     {"--picture-time-limit", "3"}},
};

constexpr char kPageCut[] = "网页太大，只读取了前面的部分：";

const FaultCase kPageFaults[] = {
    {"stall before the headers", At::Page, &StallBeforeHeaders, 3000, 3, "2 秒内没有响应"},
    {"stall after the headers", At::Page, &StallAfterHeaders, 3000, 3, "2 秒内没有收到数据"},
    {"one byte a second", At::Page, &ByteASecond, 3000, 3, "2 秒内收到的数据不足 1 KB"},
    {"reset in the middle of the body", At::Page, &ResetMidBody, 1100, 3,
     "传输失败：Recv failure: Connection reset by peer"},
    {"Content-Length longer than the body", At::Page, &LengthLongerThanBody, 1000, 3,
     "传输失败：transfer closed with"},
    {"Content-Length shorter than the body", At::Page, &LengthShorterThanBody, 0, 0, nullptr},
    {"a header block of over 1 MB", At::Page, &MegabyteOfHeaders, 1000, 3,
     "传输失败：Too large response headers"},
    {"404", At::Page, &NotFound, 1000, 3, "服务器返回 HTTP 404"},
    {"500", At::Page, &ServerError, 1000, 3, "服务器返回 HTTP 500"},
    {"redirect loop", At::Page, &RedirectLoop, 1000, 3,
     "传输失败：Maximum (10) redirects followed"},
    {"redirect to ftp", At::Page, &RedirectToFtp, 1000, 3,
     "传输失败：Protocol \"ftp\" not supported"},
    {"redirect to file", At::Page, &RedirectToFile, 1000, 3,
     "传输失败：Protocol \"file\" not supported"},
    {"self-signed https", At::Page, &SelfSignedHttps, 1000, 3, "传输失败：SSL certificate problem"},
    // Decoded in steps to the 256 MiB cap of its text; nothing in it matches the rules.
    {"gzip bomb", At::Page, &GzipBomb, 3000, 3, nullptr, nullptr, true, {}, kPageCut},
    {"double gzip bomb", At::Page, &DoubleGzipBomb, 1000, 3, nullptr},
    {"gzip bomb of elements",
     At::Page,
     &GzipBombOfElements,
     3000,
     3,
     nullptr,
     nullptr,
     true,
     {},
     kPageCut},
    // Past the 256 MiB cap of a page body; the limit is the time the transfer takes here.
    {"300 MB page", At::Page, &ThreeHundredMegabytes, 3000, 3, "超过最大大小 256 MB", nullptr,
     true},
    // Under the cap: read, and its text held to what the body leaves of the cap (and said to be
    // cut); nothing in it matches the rules.
    {"255 MB page",
     At::Page,
     &TwoHundredFiftyFiveMegabytes,
     3000,
     3,
     nullptr,
     nullptr,
     true,
     {},
     kPageCut},
};

std::vector<MatrixRun> Runs() {
  std::vector<MatrixRun> runs;
  for (const FaultCase& c : kPageFaults) {
    runs.push_back({c, 0});
  }
  for (const FaultCase& c : kPictureFaults) {
    runs.push_back({c, 1});
    runs.push_back({c, 6});
  }
  return runs;
}

std::string RunName(const ::testing::TestParamInfo<MatrixRun>& info) {
  std::string name = info.param.fault.at == At::Page ? "Page_" : "Pictures";
  if (info.param.fault.at == At::Pictures) {
    name += std::to_string(info.param.faulty) + "_";
  }
  for (const char* p = info.param.fault.name; *p != '\0'; ++p) {
    const char ch = *p;
    const bool plain =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    name += plain ? ch : '_';
  }
  return name;
}

// Pages are fetched ahead of the loop, but only one page of full size is held at a time: a run of
// bomb pages stays under the bound of one, and each page is still read in full and in order.
TEST_F(FaultMatrix, RunOfBombPagesHoldsOnePageAtATime) {
  if (!kRunHeavyCases) {
    GTEST_SKIP() << "too slow under ThreadSanitizer";
  }
  constexpr int kPages = 7;
  Site site;
  for (int i = 1; i <= kPages; ++i) {
    GzipBomb(site, "/p" + std::to_string(i) + ".html", {});
  }
  TempDir work;
  ChildProcess cli(work.path(),
                   {TARNWICK_CLI_PATH, site.server.Url("/p(*).html"), "--from", "1", "--to",
                    std::to_string(kPages), "--save", (work.path() / "saved").string()});
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitFor(std::chrono::seconds(60 * kSlowdown))) << cli.Err();
  EXPECT_EQ(cli.ExitCode(), 3) << cli.Err();  // every page read, nothing in them matches
  RecordProperty("peak_rss_mb", std::to_string(cli.PeakRssBytes() >> 20));
  if (kMeasureMemory) {
    EXPECT_LT(cli.PeakRssBytes(), kPeakLimitBytes) << (cli.PeakRssBytes() >> 20) << " MB";
  }
  for (int i = 1; i <= kPages; ++i) {
    EXPECT_GE(site.server.RequestCount("/p" + std::to_string(i) + ".html"), 1u) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultMatrixTest, ::testing::ValuesIn(Runs()), RunName);

}  // namespace
}  // namespace tarnwick
