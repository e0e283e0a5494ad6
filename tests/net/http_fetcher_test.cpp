/*
 * Runs fetches against servers on the local machine and checks the result from three sides: the
 * fetcher's body, headers and outcome, the requests the server recorded, and the files left in a
 * temporary folder. A test sets up its routes, builds a request, fetches with the fixture's
 * session, then compares. Cookies, connection reuse and the proxy belong to that session, so they
 * carry over between the fetches of one test but not between tests. Tests with helper threads join
 * them before reading what the threads wrote, and stalled routes are released after the last fetch
 * that needs them.
 */
#include "net/http_fetcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include "net/cookie_store.h"
#include "net/network.h"
#include "net/part_file.h"
#include "net/session_parts.h"
#include "tests/net/hanging_lookup.h"
#include "tests/support/fault_server.h"
#include "tests/support/gzip.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;
using testing::HasSubstr;
using testing::Not;
using Clock = std::chrono::steady_clock;

// Parts of a millisecond are cut off, so 299.9 ms reads as 299 and fails a lower bound of 300. The
// steady clock keeps a change of the system time out of the measurement.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// How far past its limit a timed-out or cancelled fetch may end. Sanitizer builds run several
// times slower, with every test in parallel, so they get more room; the plain build holds the
// tight bounds.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr long long kLateMs = 600;
constexpr long long kCancelMs = 750;
#else
// Added to the limit under test: with a limit of 300 ms a fetch must end before 400 ms here, and
// before 900 ms in a sanitizer build.
constexpr long long kLateMs = 100;
constexpr long long kCancelMs = 250;
#endif

// Files in folder whose names start with "." (the temporary files of unfinished saves).
std::vector<std::string> HiddenFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // The iterator leaves out "." and "..", so an empty result means that no entry with a leading
  // dot is left. A folder that can't be read throws and fails the test instead of passing as
  // empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) {
      names.push_back(name);
    }
  }
  return names;
}

// GoogleTest builds a new fixture for each test. Members are destroyed in reverse order of
// declaration, so session_ has to stay last for its connections to close while server_ still runs.
class FetchTest : public testing::Test {
 protected:
  // The one timeout becomes both the connect and the read limit; a test that needs them apart sets
  // the fields afterwards. With an empty save path the body stays in the fetcher's memory,
  // otherwise it goes to the file and fetcher_.body is empty.
  HttpRequest Request(const std::string& path, std::u16string save = {},
                      uint32_t timeoutMs = 5000) {
    return HttpRequest(FromUtf8(server_.Url(path)), std::move(save), timeoutMs);
  }
  // The name is joined to the test's folder as it stands: "file/pic.jpg" points below an entry
  // called "file", and an empty name gives the folder itself with a slash at its end.
  std::u16string SavePath(const std::string& name) const {
    return FromUtf8((dir_.path() / name).string());
  }

  HttpTestServer server_;
  TempDir dir_;
  HttpFetcher fetcher_;
  // Each test's own: its cookies, its connections (closed before the server goes) and settings.
  NetworkSession session_;
};

// The saving tests run twice: with unnamed temporary files (O_TMPFILE) where the file system has
// them, and with the hidden named files used where it has not.
class SaveTest : public FetchTest, public testing::WithParamInterface<bool> {
 protected:
  // SetUp runs before the test body, so the choice is made before the first save opens a temporary
  // file.
  void SetUp() override { session_.SetUnnamedPartFiles(GetParam()); }
};

// The suffix becomes part of the test name, as in
// PartFiles/SaveTest.CutTransferLeavesTheOldFileAlone/Hidden, so a filter can run one kind alone.
INSTANTIATE_TEST_SUITE_P(PartFiles, SaveTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "Unnamed" : "Hidden";
                         });

// The size of a file this process has open that lies in folder and has no name there (an
// unnamed or removed one), or -1 when there is none.
long long OpenUnnamedFileBytes(const std::filesystem::path& folder) {
  // The slash at the end keeps a folder "/tmp/a" from matching files in "/tmp/ab". The comparison
  // is plain text, so folder has to be written the way the kernel reports it: absolute and without
  // symbolic links.
  const std::string prefix = folder.string() + "/";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    // Another thread may close a descriptor between the listing and this call. With the error_code
    // form such an entry is skipped instead of throwing.
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    const std::string text = target.string();
    // Linux adds " (deleted)" to the link text of an open file that has no name, which covers both
    // an O_TMPFILE file and a removed one. A file that still has its name fails this test.
    if (!error && text.starts_with(prefix) && text.ends_with(" (deleted)")) {
      // The size is asked through the descriptor's own entry under /proc, which leads to the open
      // file. The link text would not do, since no file exists under that name.
      const std::uintmax_t size = std::filesystem::file_size(entry.path(), error);
      if (!error) {
        return static_cast<long long>(size);
      }
    }
  }
  return -1;
}

TEST_F(FetchTest, RequestDefaults) {
  const HttpRequest request(u"http://a/", u"/x", 1234);
  EXPECT_EQ(request.url, u"http://a/");
  EXPECT_EQ(request.verb, u"GET");
  EXPECT_EQ(request.extraHeaders, u"");
  EXPECT_EQ(request.savePath, u"/x");
  // One constructor argument fills both limits, here 1234 ms each.
  EXPECT_EQ(request.readTimeoutMs, 1234u);
  EXPECT_EQ(request.connectTimeoutMs, 1234u);
  // Zero stands for no limit in both size fields: the EmptyNoLimits case below saves a body of 0
  // bytes with both at zero.
  EXPECT_EQ(request.minKiB, 0u);
  EXPECT_EQ(request.maxKiB, 0u);
  // This counts attempts, not extra ones: 1 sends one request, 3 sends up to three, and 0 sends
  // none, as the retry tests below show.
  EXPECT_EQ(request.retryCount, 1);
  EXPECT_EQ(request.retryDelaySec, 1);
}

TEST_F(FetchTest, PageKeepsBodyAndFinalHeadersAndSendsAgentAndExtraHeaders) {
  server_.Route("/page", [](const TestRequest&, TestResponse& response) {
    response.body = "<html>hello</html>";
    response.headers.emplace_back("X-Served", "yes");
  });
  HttpRequest request = Request("/page");
  // Header lines are parted by CRLF, with none after the last. The first fetch leaves userAgent
  // unset and so sends kUserAgent; the second one sets it.
  request.extraHeaders = u"Accept-Encoding: gzip, deflate\r\nX-First: 1\r\nX-Second: two";
  ASSERT_TRUE(Fetch(session_, request, fetcher_));
  request.userAgent = u"Tarnwick-Test/1.0 (其他)";
  ASSERT_TRUE(Fetch(session_, request, fetcher_));
  EXPECT_EQ(fetcher_.body, "<html>hello</html>");
  // The request offered gzip, but the server answered plain. The flag follows the answer, not the
  // offer.
  EXPECT_FALSE(fetcher_.compressed);
  const std::string headers = ToUtf8(fetcher_.responseHeaders);
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 200")) << headers;
  // The kept header block includes the blank line that ends it, so code that searches for "Name:
  // value\r\n" also finds the last header.
  EXPECT_TRUE(headers.ends_with("\r\n\r\n")) << headers;
  EXPECT_THAT(headers, HasSubstr("X-Served: yes\r\n"));

  const std::vector<TestRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(FromUtf8(seen[0].Header("User-Agent")), kUserAgent);
  // The text outside ASCII arrives as the same UTF-8 bytes, neither replaced nor escaped.
  EXPECT_EQ(seen[1].Header("User-Agent"), "Tarnwick-Test/1.0 (其他)");
  EXPECT_EQ(seen[0].Header("Accept-Encoding"), "gzip, deflate");
  EXPECT_EQ(seen[0].Header("X-First"), "1");
  EXPECT_EQ(seen[0].Header("X-Second"), "two");
  EXPECT_FALSE(seen[0].HasHeader("Cookie"));
}

// A fetcher that keeps its transfer handle from one fetch to the next sends each request as
// asked, whatever the one before it set: the verb, the User-Agent, connection reuse and the
// proxy (a proxy setting taken away leaves none behind).
TEST_F(FetchTest, KeptHandleSendsEachRequestAsItAsks) {
  server_.Route("/a", [](const TestRequest& seen, TestResponse& response) {
    response.body = "answer to " + seen.method;
  });
  HttpTestServer proxy;
  // Names under .invalid do not resolve, so this address can be reached through the proxy alone.
  // The route is the full address because a client sends an HTTP proxy the whole URL as its
  // request target.
  const std::string far = "http://pictures.tarnwick.invalid/a.jpg";
  proxy.Route(far, [](const TestRequest&, TestResponse& response) { response.body = "proxied"; });
  // A fetcher that keeps its handle must go before the session it used. The fixture's fetcher_ is
  // destroyed after session_, hence a local one, which ends with the test body.
  HttpFetcher fetcher;  // ends before the session
  fetcher.keepTransfer = true;
  const auto fetch = [&](std::u16string verb, std::u16string agent) {
    HttpRequest request = Request("/a");
    request.verb = std::move(verb);
    request.userAgent = std::move(agent);
    EXPECT_TRUE(Fetch(session_, request, fetcher))
        << static_cast<int>(fetcher.outcome.failure) << " " << fetcher.outcome.httpStatus << " "
        << ToUtf8(fetcher.outcome.detail);
    return fetcher.body;
  };
  EXPECT_EQ(fetch(u"GET", u"first"), "answer to GET");
  // The route sets a body for HEAD as well, yet none may arrive. The GET after it must bring one
  // again, which would fail if the handle stayed in its no-body state.
  EXPECT_EQ(fetch(u"HEAD", u"first"), "");
  EXPECT_EQ(fetch(u"GET", u"second"), "answer to GET");
  EXPECT_EQ(fetch(u"HEAD", u"second"), "");
  EXPECT_EQ(fetch(u"GET", kUserAgent), "answer to GET");
  // Requests 0 to 4 ran with reuse on, 5 and 6 run with it off, and 7 and 8 with it on again. The
  // port checks below depend on this numbering.
  session_.SetConnectionReuse(false);
  fetch(u"GET", kUserAgent);
  fetch(u"GET", kUserAgent);
  session_.SetConnectionReuse(true);
  fetch(u"GET", kUserAgent);
  fetch(u"GET", kUserAgent);
  const std::vector<TestRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 9u);
  const char* const methods[] = {"GET", "HEAD", "GET", "HEAD", "GET", "GET", "GET", "GET", "GET"};
  const std::string agents[] = {"first", "first", "second", "second", ToUtf8(kUserAgent)};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, methods[i]) << i;
    // Requests 4 to 8 all use the default agent, so the index stops at 4, the last entry of
    // agents. The methods table has an entry for each of the nine.
    EXPECT_EQ(seen[i].Header("User-Agent"), agents[std::min<size_t>(i, 4)]) << i;
  }
  // remotePort is the client's end of the connection, so equal ports mean the same connection and
  // different ports a new one.
  EXPECT_EQ(seen[0].remotePort, seen[4].remotePort);  // one kept-alive connection
  EXPECT_NE(seen[5].remotePort, seen[4].remotePort);  // no reuse: a connection each
  EXPECT_NE(seen[6].remotePort, seen[5].remotePort);
  EXPECT_EQ(seen[8].remotePort, seen[7].remotePort);  // reuse again

  ASSERT_TRUE(session_.SetProxy("http://127.0.0.1:" + std::to_string(proxy.Port())));
  HttpRequest request(FromUtf8(far), {}, 5000);
  ASSERT_TRUE(Fetch(session_, request, fetcher));
  EXPECT_EQ(fetcher.body, "proxied");
  // An empty string takes the proxy away. The proxy's request count, still 1 after the failed
  // fetch, shows that the kept handle did not go through it again.
  ASSERT_TRUE(session_.SetProxy(""));
  EXPECT_FALSE(Fetch(session_, request, fetcher));  // the name does not resolve without it
  EXPECT_EQ(fetcher.responseHeaders, u"");          // nothing of the answer before
  EXPECT_EQ(proxy.Requests().size(), 1u);
  // After a failed fetch and a change of proxy the same handle still has to serve a plain request.
  EXPECT_EQ(fetch(u"GET", u"direct"), "answer to GET");
}

TEST_F(FetchTest, GzipBodyIsKeptCompressedAndFlagged) {
  const std::string page = "<html><title>gz</title>" + std::string(5000, 'x') + "</html>";
  // The handler captures the packed bytes by value, while the test keeps its own copy to compare
  // the received body with.
  const std::string packed = test::GzipBytes(page);
  server_.Route("/gz", [packed](const TestRequest&, TestResponse& response) {
    response.body = packed;
    response.headers.emplace_back("Content-Encoding", "gzip");
  });
  HttpRequest request = Request("/gz");
  request.extraHeaders = u"Accept-Encoding: gzip, deflate";
  ASSERT_TRUE(Fetch(session_, request, fetcher_));
  // The body is kept exactly as sent; unpacking happens in DecodeText, as the check two lines on
  // shows. Code that reads body directly has to look at compressed first.
  EXPECT_EQ(fetcher_.body, packed);
  EXPECT_TRUE(fetcher_.compressed);
  EXPECT_EQ(fetcher_.DecodeText(TextDecoding{}), FromUtf8(page));

  // Saved, the same bytes go to the file only.
  request.savePath = SavePath("gz.html");
  ASSERT_TRUE(Fetch(session_, request, fetcher_));
  EXPECT_TRUE(fetcher_.compressed);
  EXPECT_EQ(fetcher_.body, "");
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "gz.html"), packed);
}

// A page asks for a compressed body by its request's field, before its extra header lines; a
// picture asks for none.
TEST_F(FetchTest, AcceptCompressedAsksForGzipOrDeflate) {
  server_.Serve("/page", "page");
  HttpRequest page = Request("/page");
  page.acceptCompressed = true;
  page.extraHeaders = u"X-After: 1";
  ASSERT_TRUE(Fetch(session_, page, fetcher_));
  // This request leaves acceptCompressed as it was built, so the last check proves both that the
  // default is off and that nothing of the page's request carries over.
  ASSERT_TRUE(Fetch(session_, Request("/page", SavePath("pic.jpg")), fetcher_));
  const std::vector<TestRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Header("Accept-Encoding"), "gzip, deflate");
  EXPECT_EQ(seen[0].Header("X-After"), "1");
  EXPECT_FALSE(seen[1].HasHeader("Accept-Encoding"));
}

TEST_F(FetchTest, ContentEncodingAloneDecidesWhetherTheBodyIsCompressed) {
  struct Case {
    const char* name;
    const char* value;
    bool compressed;
  };
  // Header names and values compare without regard to case, and a list counts when gzip is one of
  // its entries. The first two rows hold the word gzip in other headers, and "br" is a compression
  // that is not flagged.
  const Case cases[] = {
      {"X-Note", "no gzip here", false},           {"Content-Type", "application/gzip", false},
      {"Content-Encoding", "gzip", true},          {"content-encoding", "GZIP", true},
      {"Content-Encoding", "x-gzip", true},        {"Content-Encoding", "Deflate", true},
      {"Content-Encoding", "br", false},           {"Content-Encoding", "identity", false},
      {"Content-Encoding", "identity, gzip", true}};
  for (const Case& c : cases) {
    server_.Route("/page", [&c](const TestRequest&, TestResponse& response) {
      // The body is not gzip data in any case, and the fetch still succeeds under
      // "Content-Encoding: gzip". That shows that the flag comes from the header and that fetching
      // does not try to unpack.
      response.body = "plain";
      response.headers.emplace_back(c.name, c.value);
    });
    ASSERT_TRUE(Fetch(session_, Request("/page"), fetcher_)) << c.name << ": " << c.value;
    EXPECT_EQ(fetcher_.compressed, c.compressed) << c.name << ": " << c.value;
  }
}

// One row of the size table. Limits are in KiB, so minKiB 2 means 2048 bytes; 0 sets no limit, and
// for maxKiB all ones does the same.
struct SizeCase {
  const char* name;
  std::size_t bodyBytes;
  bool chunked;  // no Content-Length: only the checks on received bytes apply
  uint32_t minKiB;
  uint32_t maxKiB;
  bool succeeds;
};

// Names the case in test output (and keeps padding bytes out of the registered test names).
void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.name;
}

class FetchSizeTest : public FetchTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(FetchSizeTest, LimitsCompareStrictly) {
  const SizeCase& c = GetParam();
  server_.Route("/body", [&c](const TestRequest&, TestResponse& response) {
    response.body = std::string(c.bodyBytes, 'b');
    response.chunked = c.chunked;
  });
  HttpRequest request = Request("/body", SavePath("body.bin"));
  request.retryDelaySec = 0;
  request.minKiB = c.minKiB;
  request.maxKiB = c.maxKiB;
  // Both limits belong to the allowed range: with 2 KiB, 2048 bytes pass as minimum and as
  // maximum, while 2047 is too small and 2049 too large.
  EXPECT_EQ(Fetch(session_, request, fetcher_), c.succeeds);
  // The file must exist exactly when the fetch succeeds, so a rejected body may not leave even the
  // part that had arrived.
  EXPECT_EQ(std::filesystem::exists(dir_.path() / "body.bin"), c.succeeds);
  if (c.succeeds) {
    EXPECT_EQ(test::ReadFileBytes(dir_.path() / "body.bin").size(), c.bodyBytes);
  }
}

// The sizes sit at a limit or one byte beside it, with and without an announced length. An
// announced length can be judged from the headers; a chunked body has to be counted as it comes,
// so each way needs rows of its own.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FetchSizeTest,
    testing::Values(SizeCase{"EmptyNoLimits", 0, false, 0, 0, true},
                    SizeCase{"ExactlyMinAnnounced", 2048, false, 2, 0, true},
                    SizeCase{"ByteBelowMinAnnounced", 2047, false, 2, 0, false},
                    SizeCase{"ByteBelowMinChunked", 2047, true, 2, 0, false},
                    SizeCase{"ExactlyMaxAnnounced", 2048, false, 0, 2, true},
                    SizeCase{"ExactlyMaxChunked", 2048, true, 0, 2, true},
                    SizeCase{"ByteAboveMaxAnnounced", 2049, false, 0, 2, false},
                    SizeCase{"ByteAboveMaxChunked", 2049, true, 0, 2, false},
                    SizeCase{"AllOnesMaxIsNoMaximum", 300000, false, 0, 0xFFFFFFFFu, true}),
    [](const testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

// A stalled body would hold the attempt until the read limit; the size checks end it at once.
TEST_F(FetchTest, SizeChecksFailBeforeTheStalledRest) {
  struct Case {
    const char* path;
    bool chunked;
    uint32_t minKiB;
    uint32_t maxKiB;
  };
  // The body is 6000 bytes: below 8 KiB (8192) in the first row and above 2 KiB (2048) in the
  // others. The chunked row has to receive more than 2048 bytes before it can fail.
  const Case cases[] = {{"/announced-small", false, 8, 0},  // early: announced below min
                        {"/announced-large", false, 0, 2},  // early: announced above max
                        {"/running-large", true, 0, 2}};    // running: received above max
  for (const Case& c : cases) {
    server_.Route(c.path, [&c](const TestRequest&, TestResponse& response) {
      response.body = std::string(6000, 'z');
      response.chunked = c.chunked;
      // Zero holds back the whole body, so the announced cases can fail by Content-Length alone.
      // The chunked case delivers 4096 bytes, enough to pass its 2048 byte maximum, and then
      // stalls.
      response.stallAfterBytes = c.chunked ? 4096 : 0;
    });
    // The limits of 20 seconds lie far above the 2 seconds allowed below, so a fetch that ended by
    // running out of time could not pass for a size check.
    HttpRequest request = Request(c.path, {}, 20000);
    request.minKiB = c.minKiB;
    request.maxKiB = c.maxKiB;
    const auto start = Clock::now();
    EXPECT_FALSE(FetchOnce(session_, request, fetcher_)) << c.path;
    EXPECT_LT(MsSince(start), 2000) << c.path;
  }
  // Released after the last fetch, since a body that went on would no longer show that the size
  // check ended the attempt.
  server_.ReleaseStalls();
}

// Each way a fetch fails leaves its kind, its figures and a reason the user can act on.
TEST_F(FetchTest, EveryFailureSaysWhy) {
  server_.Error("/missing", 404, "gone");
  server_.Serve("/big", std::string(3000, 'b'), "image/jpeg");
  server_.Route("/cut", [](const TestRequest&, TestResponse& response) {
    response.body = std::string(50000, 'c');
    // The server announces 50000 bytes and ends after 20000, which the client can tell from a
    // complete body by the length it was promised.
    response.truncateAfterBytes = 20000;
  });
  server_.Route("/stall", [](const TestRequest&, TestResponse& response) {
    response.body = std::string(1000, 's');
    response.stallAfterBytes = 10;
  });
  // The headers, then not one byte of the body: ten bytes that came a moment after the
  // headers would rightly read as too few bytes in the read limit, not as none.
  server_.Route("/quiet", [](const TestRequest&, TestResponse& response) {
    response.body = std::string(1000, 'q');
    response.stallAfterBytes = 0;
  });
  server_.Route("/silent", [](const TestRequest&, TestResponse& response) {
    response.stallBeforeHeaders = true;
  });
  // A regular file stands where the "disk" case needs a folder, so opening "file/pic.jpg" fails
  // with ENOTDIR.
  test::WriteFileBytes(dir_.path() / "file", "x");
  struct Case {
    const char* label;
    HttpRequest request;
    FetchFailure failure;
    int status;
    uint64_t limit;
    std::string reason;  // the start of the reason, or all of it
  };
  // The body of /big is 3000 bytes, which is above a maximum of 1 KiB (1024) and below a minimum
  // of 4 KiB (4096). Those byte counts are what the outcome reports as its limit.
  auto sized = [this](uint32_t minKiB, uint32_t maxKiB) {
    HttpRequest request = Request("/big");
    request.minKiB = minKiB;
    request.maxKiB = maxKiB;
    return request;
  };
  // The whole attempt is held to its own limit, in every phase.
  auto timed = [this](const std::string& path, uint32_t totalMs) {
    HttpRequest request = Request(path);
    request.totalTimeoutMs = totalMs;
    return request;
  };
  // The limit is in bytes for size failures, in milliseconds for time failures and 0 for the rest.
  // The status is 0 when no response headers came and stays 200 when the failure came after them.
  // The "disk" case has to remain last, because its system error is read after the loop.
  Case cases[] = {
      {"status", Request("/missing"), FetchFailure::kHttpStatus, 404, 0, "服务器返回 HTTP 404"},
      {"scheme", HttpRequest(u"ftp://127.0.0.1/x", u"", 1000), FetchFailure::kBadAddress, 0, 0,
       "网址无效"},
      {"refused", HttpRequest(u"http://127.0.0.1:1/x", u"", 5000), FetchFailure::kTransfer, 0, 0,
       "传输失败：Failed to connect to 127.0.0.1 port 1"},
      {"cut", Request("/cut"), FetchFailure::kTransfer, 200, 0, "传输失败：transfer closed"},
      {"large", sized(0, 1), FetchFailure::kTooLarge, 200, 1024, "超过最大大小 1 KB"},
      {"small", sized(4, 0), FetchFailure::kTooSmall, 200, 4096, "小于最小大小 4 KB"},
      {"long body", timed("/stall", 300), FetchFailure::kTooLong, 200, 300,
       "超过最长传输时间 300 毫秒"},
      {"long wait for the headers", timed("/silent", 1000), FetchFailure::kTooLong, 0, 1000,
       "超过最长传输时间 1 秒"},
      {"stalled", Request("/quiet", {}, 300), FetchFailure::kStalled, 200, 300,
       "300 毫秒内没有收到数据"},
      {"silent", Request("/silent", {}, 300), FetchFailure::kNoResponse, 0, 300,
       "服务器 300 毫秒内没有响应"},
      {"disk", Request("/big", SavePath("file/pic.jpg")), FetchFailure::kDisk, 200, 0,
       "无法写入文件：Not a directory"},
  };
  for (Case& c : cases) {
    c.request.retryDelaySec = 0;
    EXPECT_FALSE(Fetch(session_, c.request, fetcher_)) << c.label;
    const FetchOutcome& outcome = fetcher_.outcome;
    EXPECT_EQ(outcome.failure, c.failure) << c.label;
    EXPECT_EQ(outcome.httpStatus, c.status) << c.label;
    EXPECT_EQ(outcome.limit, c.limit) << c.label;
    // Compared by its start, so that text the library puts after the tested part does not matter.
    // Whole seconds are said as seconds (1000 becomes 1 秒), other times in milliseconds (300 毫秒).
    EXPECT_THAT(ToUtf8(FailureReason(outcome)), testing::StartsWith(c.reason)) << c.label;
  }
  // Reads the outcome of the last case in the table, the one that tried to save below a regular
  // file.
  EXPECT_EQ(fetcher_.outcome.sysError, ENOTDIR);
  server_.ReleaseStalls();
  // A size limit of whole megabytes is said in megabytes.
  FetchOutcome gigabyte;
  gigabyte.failure = FetchFailure::kTooLarge;
  // 2^30 bytes divided by 2^20 give the 1024 MB of the text; whole kilobytes that are not whole
  // megabytes, such as 4096 bytes, are said in KB.
  gigabyte.limit = uint64_t{1} << 30;
  EXPECT_EQ(FailureReason(gigabyte), u"超过最大大小 1024 MB");

  // The same fetcher has just failed many times, so this checks that a success clears the failure
  // and its reason.
  ASSERT_TRUE(Fetch(session_, Request("/big"), fetcher_));
  EXPECT_TRUE(fetcher_.outcome.Succeeded());
  EXPECT_EQ(fetcher_.outcome.httpStatus, 200);
  EXPECT_EQ(FailureReason(fetcher_.outcome), u"");
}

// A body that keeps coming a few bytes at a time fails at the read limit all the same; one that
// brings at least 1 KiB within every read limit goes through however long it takes.
TEST_F(FetchTest, TrickledBodyFailsAtTheReadLimitUnlessItBringsAKilobyteEachTime) {
  test::FaultServer faults;
  const std::string body(4096, 't');
  // Four bytes every 20 ms make about 60 bytes in the 300 ms read limit, far below 1 KiB, although
  // no single pause comes near the limit.
  faults.Route("/trickle", {test::FaultServer::Send(test::FaultServer::Head(200, 4096)),
                            test::FaultServer::Trickle(body, 20, 4)});
  // With 256 bytes every 20 ms a kilobyte takes about 80 ms. All 4096 bytes need 16 pieces, or
  // about 320 ms, so the body outlasts one read limit and still has to go through.
  faults.Route("/slow", {test::FaultServer::Send(test::FaultServer::Head(200, 4096)),
                         test::FaultServer::Trickle(body, 20, 256)});
  HttpRequest request(FromUtf8(faults.Url("/trickle")), u"", 300);
  request.retryDelaySec = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(Fetch(session_, request, fetcher_));
  EXPECT_LT(MsSince(start), 300 + kLateMs);
  // Bytes did arrive, so the kind is kTooSlow and not the kStalled of a body that sends nothing.
  EXPECT_EQ(fetcher_.outcome.failure, FetchFailure::kTooSlow);
  EXPECT_EQ(fetcher_.outcome.limit, 300u);
  EXPECT_EQ(FailureReason(fetcher_.outcome), u"300 毫秒内收到的数据不足 1 KB");

  request.url = FromUtf8(faults.Url("/slow"));
  ASSERT_TRUE(Fetch(session_, request, fetcher_)) << ToUtf8(FailureReason(fetcher_.outcome));
  EXPECT_EQ(fetcher_.body, body);
}

TEST_F(FetchTest, StalledBodyFailsCloseToTheReadLimit) {
  server_.Route("/stall", [](const TestRequest&, TestResponse& response) {
    response.body = std::string(1000, 's');
    response.stallAfterBytes = 100;
  });
  HttpRequest request = Request("/stall", SavePath("stall.bin"));
  request.readTimeoutMs = 300;
  // Set far from the read limit, so that an end near 300 ms can come from the read limit alone.
  request.connectTimeoutMs = 5000;
  const auto start = Clock::now();
  EXPECT_FALSE(FetchOnce(session_, request, fetcher_));
  const long long elapsed = MsSince(start);
  // The lower bound matters as much as the upper one: an attempt that ended early for some other
  // reason would be fast as well, and must not pass.
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 300 + kLateMs);
  EXPECT_EQ(fetcher_.body, "");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "stall.bin"));
  // A hundred bytes had arrived before the stall, so a temporary file may have been started.
  // Neither it nor the final name may remain.
  EXPECT_THAT(HiddenFiles(dir_.path()), testing::IsEmpty());
  server_.ReleaseStalls();
}

TEST_F(FetchTest, UnansweredHeadersFailCloseToTheConnectLimit) {
  server_.Route("/silent", [](const TestRequest&, TestResponse& response) {
    response.stallBeforeHeaders = true;
  });
  HttpRequest request = Request("/silent");
  // The server accepts the connection and then keeps silent. The connect limit therefore covers
  // the wait for the response headers too, while the read limit of 60 seconds plays no part.
  request.connectTimeoutMs = 300;
  request.readTimeoutMs = 60000;
  const auto start = Clock::now();
  EXPECT_FALSE(FetchOnce(session_, request, fetcher_));
  const long long elapsed = MsSince(start);
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 300 + kLateMs);
  server_.ReleaseStalls();
}

TEST_F(FetchTest, ReadLimitDoesNotBoundWaitingForHeaders) {
  server_.Route("/slow", [](const TestRequest&, TestResponse& response) {
    response.body = "late";
    response.delayMs = 400;
  });
  HttpRequest request = Request("/slow");
  request.connectTimeoutMs = 3000;
  // The headers come after 400 ms, four times the read limit but well inside the connect limit of
  // 3000 ms. The fetch passes as long as the read limit stays out of the wait for the headers.
  request.readTimeoutMs = 100;
  EXPECT_TRUE(FetchOnce(session_, request, fetcher_));
  EXPECT_EQ(fetcher_.body, "late");
}

TEST_F(FetchTest, RedirectsAreFollowedAndOnlyTheFinalHeadersKept) {
  server_.Redirect("/one", "/two", 301);
  server_.Route("/two", [this](const TestRequest&, TestResponse& response) {
    response.status = 302;
    // The last hop goes to the same server under another host name, so both a relative and a full
    // redirect address are followed.
    response.headers.emplace_back("Location", server_.Url("/final", "localhost"));
    response.headers.emplace_back("X-Hop", "two");
  });
  server_.Route("/final", [](const TestRequest&, TestResponse& response) {
    response.body = "arrived";
    response.headers.emplace_back("X-Final", "1");
  });
  ASSERT_TRUE(Fetch(session_, Request("/one"), fetcher_));
  EXPECT_EQ(fetcher_.body, "arrived");
  const std::string headers = ToUtf8(fetcher_.responseHeaders);
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 200")) << headers;
  EXPECT_THAT(headers, HasSubstr("X-Final: 1"));
  // Headers of the hops on the way are dropped. Had the blocks been joined, a reader could take a
  // redirect's Location for one of the page.
  EXPECT_THAT(headers, Not(HasSubstr("X-Hop")));
  EXPECT_THAT(headers, Not(HasSubstr("Location")));
}

TEST_F(FetchTest, AtMostTenRedirects) {
  // Builds a chain from /hop0 to /hop11. Starting at /hop1 it takes ten redirects and eleven
  // requests; starting at /hop0 it takes eleven redirects, one more than allowed.
  for (int i = 0; i < 11; ++i) {
    server_.Redirect("/hop" + std::to_string(i), "/hop" + std::to_string(i + 1));
  }
  server_.Serve("/hop11", "end");
  EXPECT_TRUE(Fetch(session_, Request("/hop1"), fetcher_));  // ten redirects
  EXPECT_EQ(fetcher_.body, "end");
  EXPECT_EQ(server_.Requests().size(), 11u);
  server_.ClearRequests();
  EXPECT_FALSE(FetchOnce(session_, Request("/hop0"), fetcher_));  // eleven
  EXPECT_EQ(FailureReason(fetcher_.outcome), u"传输失败：Maximum (10) redirects followed");
  // Again eleven requests, /hop0 to /hop10: the answer of /hop10 is received, but the eleventh
  // redirect in it is not followed.
  EXPECT_EQ(server_.Requests().size(), 11u);
  EXPECT_EQ(server_.RequestCount("/hop11"), 0u);
}

TEST_F(FetchTest, RedirectToAnotherSchemeFails) {
  TempDir other;
  // The file really exists, so the failure must come from the refused scheme and not from a
  // missing file.
  test::WriteFileBytes(other.path() / "secret.txt", "local file");
  server_.Redirect("/to-file", "file://" + (other.path() / "secret.txt").string());
  // The address points at the test server's own port, so that something is listening there and a
  // refused connection can't be the reason of the failure.
  server_.Redirect("/to-ftp", "ftp://127.0.0.1:" + std::to_string(server_.Port()) + "/x");
  server_.Redirect("/to-other", "javascript:alert(1)");
  server_.Redirect("/to-nowhere", "http://[zz/x");
  const std::pair<const char*, const char16_t*> cases[] = {
      {"/to-file", u"传输失败：Protocol \"file\" not supported or disabled in libcurl"},
      {"/to-ftp", u"传输失败：Protocol \"ftp\" not supported or disabled in libcurl"},
      {"/to-other",
       u"传输失败：The redirect target URL could not be parsed: Unsupported URL scheme"},
      {"/to-nowhere", u"传输失败：The redirect target URL could not be parsed: Bad IPv6 address"},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_FALSE(FetchOnce(session_, Request(path), fetcher_)) << path;
    EXPECT_THAT(fetcher_.body, Not(HasSubstr("local file"))) << path;
    EXPECT_EQ(FailureReason(fetcher_.outcome), reason) << path;
    // The status of the redirect itself stays in the outcome, because no later answer replaced it.
    EXPECT_EQ(fetcher_.outcome.httpStatus, 302) << path;
  }
  EXPECT_EQ(server_.Requests().size(), 4u);
}

// A Location with a space or bytes that may not stand in an address is encoded as the HTTP
// library encodes it; an empty one, or one on a status that is not a redirect, is no redirect.
TEST_F(FetchTest, RedirectTargetsAreResolvedAndEncoded) {
  // The path is relative to /spaced. Its ".." can't climb above the root, so the result is "/a
  // b/中.html".
  server_.Redirect("/spaced", "../a b/中.html?q=1 2");
  server_.Serve("/a b/中.html", "found");
  server_.Route("/empty", [](const TestRequest&, TestResponse& response) {
    response.status = 302;
    response.headers.emplace_back("Location", "");
    response.body = "no place";
  });
  server_.Route("/created", [](const TestRequest&, TestResponse& response) {
    response.status = 201;
    response.headers.emplace_back("Location", "/elsewhere");
    response.body = "made";
  });
  ASSERT_TRUE(Fetch(session_, Request("/spaced"), fetcher_));
  EXPECT_EQ(fetcher_.body, "found");
  // A redirect target gets small hex digits and "+" for a space in the query. An address given in
  // the request gets capital digits and %20, as AddressCharactersAreEncodedBeforeSending checks,
  // so the two expectations differ on purpose.
  EXPECT_EQ(server_.Requests().back().target, "/a%20b/%e4%b8%ad.html?q=1+2");
  ASSERT_TRUE(Fetch(session_, Request("/empty"), fetcher_));
  EXPECT_EQ(fetcher_.body, "no place");
  // A 302 without a place to go counts as an ordinary success and its body is kept, although the
  // status is not in the 200s.
  EXPECT_EQ(fetcher_.outcome.httpStatus, 302);
  ASSERT_TRUE(Fetch(session_, Request("/created"), fetcher_));
  EXPECT_EQ(fetcher_.body, "made");
  EXPECT_EQ(server_.RequestCount("/elsewhere"), 0u);
}

TEST_F(FetchTest, OnlyHttpAndWellFormedAddressesAreFetched) {
  TempDir other;
  test::WriteFileBytes(other.path() / "f.txt", "local file");
  const std::string port = std::to_string(server_.Port());
  // Where an address can carry a port it names the running server, so a reading that guessed the
  // missing scheme or accepted another one would reach /page and show up in the request list.
  const std::string addresses[] = {"",
                                   "no-scheme/page",
                                   "127.0.0.1:" + port + "/page",
                                   "http://",
                                   "http:///page",
                                   "ftp://127.0.0.1:" + port + "/page",
                                   "file://" + (other.path() / "f.txt").string()};
  server_.Serve("/page", "page");
  for (const std::string& address : addresses) {
    HttpRequest request(FromUtf8(address), {}, 2000);
    request.retryDelaySec = 0;
    EXPECT_FALSE(Fetch(session_, request, fetcher_)) << address;
    // The body has to be empty after each refusal, which also shows that the local file was not
    // read.
    EXPECT_EQ(fetcher_.body, "") << address;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(FetchTest, AddressCharactersAreEncodedBeforeSending) {
  server_.Serve("/a b/中.html", "found");
  ASSERT_TRUE(Fetch(session_, Request("/a b/中.html?q=x y&r=%41"), fetcher_));
  EXPECT_EQ(fetcher_.body, "found");
  const std::vector<TestRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // An escape already in the address stays as written: %41 is neither decoded to "A" nor escaped
  // again to %2541. Spaces and the bytes of 中 are escaped.
  EXPECT_EQ(seen[0].target, "/a%20b/%E4%B8%AD.html?q=x%20y&r=%41");
}

TEST_P(SaveTest, ErrorStatusIsAFailedAttemptAndSavesNothing) {
  server_.Error("/missing", 404, std::string(3000, 'e'));
  server_.Error("/broken", 500, "oops");
  for (const char* path : {"/missing", "/broken"}) {
    // Both error pages have a body, the first of 3000 bytes. With a save path set, that body could
    // end up as pic.jpg if the status were not checked before the file gets its name.
    HttpRequest request = Request(path, SavePath("pic.jpg"));
    request.retryDelaySec = 0;
    EXPECT_FALSE(Fetch(session_, request, fetcher_)) << path;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "pic.jpg")) << path;
  }
  EXPECT_THAT(HiddenFiles(dir_.path()), testing::IsEmpty());
}

TEST_P(SaveTest, SaveNeverReplacesAFileAndTakesTheFirstFreeAlternative) {
  server_.Serve("/pic", "new picture", "image/jpeg");
  test::WriteFileBytes(dir_.path() / "pic.jpg", "an older picture");
  test::WriteFileBytes(dir_.path() / "pic 1.jpg", "another older picture");

  // No alternativePath is set yet, so a taken name is a failure of its own kind and savedPath
  // stays empty.
  HttpRequest request = Request("/pic", SavePath("pic.jpg"));
  request.retryDelaySec = 0;
  EXPECT_FALSE(Fetch(session_, request, fetcher_));
  EXPECT_EQ(fetcher_.outcome.failure, FetchFailure::kFileExists);
  EXPECT_EQ(FailureReason(fetcher_.outcome), u"文件已存在");
  EXPECT_EQ(fetcher_.savedPath, u"");

  std::vector<uint32_t> asked;
  request.alternativePath = [&](uint32_t n) {
    asked.push_back(n);
    return SavePath("pic " + std::to_string(n) + ".jpg");
  };
  ASSERT_TRUE(Fetch(session_, request, fetcher_));
  // The callback is asked with 1, then 2, and no further once a name is free. "pic 1.jpg" is
  // taken, so the picture lands in "pic 2.jpg".
  EXPECT_EQ(asked, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(fetcher_.savedPath, SavePath("pic 2.jpg"));
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "pic 2.jpg"), "new picture");
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "pic.jpg"), "an older picture");
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "pic 1.jpg"), "another older picture");

  // An empty alternative gives up.
  request.alternativePath = [](uint32_t) { return std::u16string(); };
  EXPECT_FALSE(Fetch(session_, request, fetcher_));
  EXPECT_EQ(fetcher_.outcome.failure, FetchFailure::kFileExists);
  EXPECT_THAT(HiddenFiles(dir_.path()), testing::IsEmpty());
}

// Taking a name and creating the file are one step: fetches that save under the same name at the
// same moment each get a name of their own.
TEST_P(SaveTest, SimultaneousSavesUnderOneNameEachGetTheirOwnFile) {
  server_.Route("/pic", [](const TestRequest& request, TestResponse& response) {
    response.body = "picture from " + request.Header("X-Worker");
  });
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable is captured by value, since the loop goes on while the thread runs. Each
    // thread has its own fetcher and shares the session.
    threads.emplace_back([&, t] {
      HttpFetcher fetcher;
      HttpRequest request = Request("/pic", SavePath("same.jpg"));
      request.extraHeaders = FromUtf8("X-Worker: " + std::to_string(t));
      request.alternativePath = [this](uint32_t n) {
        return SavePath("same (" + std::to_string(n) + ").jpg");
      };
      good += Fetch(session_, request, fetcher) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(good.load(), kThreads);
  // Each body names its worker, so six different bodies prove that no save replaced another; a
  // count of files alone would not show that.
  std::set<std::string> bodies;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    bodies.insert(test::ReadFileBytes(entry.path()));
  }
  EXPECT_EQ(bodies.size(), static_cast<size_t>(kThreads));
  // Six saves take same.jpg and the numbers 1 to 5, provided that no number is skipped.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "same (5).jpg"));
}

TEST_P(SaveTest, UnsavableBodyFailsTheAttempt) {
  server_.Serve("/pic", "picture", "image/jpeg");
  // A folder already has the name of the picture, so the save can't take it, and the folder must
  // still be there afterwards.
  std::filesystem::create_directory(dir_.path() / "taken.jpg");
  // Three ways a name can't be used: its folder does not exist, it belongs to a folder, or it is
  // empty and so points at the test's folder itself.
  const std::u16string paths[] = {SavePath("no-such-folder/pic.jpg"), SavePath("taken.jpg"),
                                  SavePath("")};
  for (const std::u16string& path : paths) {
    HttpRequest request = Request("/pic", path);
    request.retryDelaySec = 0;
    EXPECT_FALSE(Fetch(session_, request, fetcher_)) << ToUtf8(path);
  }
  // A save does not create missing folders on its way.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "no-such-folder"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "taken.jpg"));
  EXPECT_THAT(HiddenFiles(dir_.path()), testing::IsEmpty());
}

TEST_P(SaveTest, CutTransferLeavesTheOldFileAlone) {
  server_.Route("/cut", [](const TestRequest&, TestResponse& response) {
    response.body = std::string(50000, 'c');
    // Stops after 20000 of 50000 bytes, so a partial body exists by the time the fetch fails.
    response.truncateAfterBytes = 20000;
  });
  test::WriteFileBytes(dir_.path() / "pic.jpg", "old");
  HttpRequest request = Request("/cut", SavePath("pic.jpg"));
  request.retryDelaySec = 0;
  EXPECT_FALSE(Fetch(session_, request, fetcher_));
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "pic.jpg"), "old");
  EXPECT_THAT(HiddenFiles(dir_.path()), testing::IsEmpty());
}

// The body reaches the disk while it still arrives, in a file that has no name (unnamed) or only
// a hidden one; a cancel then removes the partial file.
TEST_P(SaveTest, SavedBodyIsWrittenAsItArrives) {
  server_.Route("/slow", [](const TestRequest&, TestResponse& response) {
    response.body = std::string(300000, 'p');
    response.stallAfterBytes = 200000;
  });
  test::WriteFileBytes(dir_.path() / "pic.jpg", "old");
  CancelToken cancel;
  long long seenBytes = 0;
  bool sawHidden = false;
  std::thread watcher([&] {
    // Waits (up to a minute) for the delivered part to be on disk, then cancels.
    for (int i = 0; i < 6000 && seenBytes < 200000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const std::string& name : HiddenFiles(dir_.path())) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(dir_.path() / name, error);
        // The hidden name is built from the final one, here ".pic.jpg.tarnwick-part-" and an
        // ending that is not checked. A change of that pattern has to be made here too.
        if (!error && name.starts_with(".pic.jpg.tarnwick-part-")) {
          sawHidden = true;
          seenBytes = static_cast<long long>(size);
        }
      }
      if (GetParam()) {
        // The helper returns -1 while no such file is open; taking the larger value keeps
        // seenBytes from falling below what was already seen.
        seenBytes = std::max(seenBytes, OpenUnnamedFileBytes(dir_.path()));
      }
    }
    // Reached even when the bytes never showed up, so the fetch below ends in either case and the
    // checks report what was missing.
    cancel.Cancel();
  });
  // The 60 second limits keep the stalled transfer alive while the watcher looks; the cancel is
  // meant to end it.
  EXPECT_FALSE(
      FetchOnce(session_, Request("/slow", SavePath("pic.jpg"), 60000), fetcher_, &cancel));
  // seenBytes and sawHidden are plain variables written by the watcher, so they may be read after
  // the join and not before.
  watcher.join();
  // Exactly the delivered bytes: nothing received is held back in memory until the end, though
  // 100000 bytes are still to come.
  EXPECT_EQ(seenBytes, 200000);
  EXPECT_EQ(sawHidden, !GetParam());
  EXPECT_EQ(fetcher_.body, "");
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "pic.jpg"), "old");
  EXPECT_THAT(HiddenFiles(dir_.path()), testing::IsEmpty());
  // The wait has to come before the check for open files, since a descriptor not yet closed would
  // still be listed under /proc.
  session_.Parts().releaser.Wait();
  EXPECT_EQ(OpenUnnamedFileBytes(dir_.path()), -1);
  server_.ReleaseStalls();
}

// Holds the process's file size limit (writes beyond it fail with EFBIG) for its lifetime.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit returns an
    // error that the code under test can handle.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Lowers the soft limit and keeps the hard one, because a process without privileges could not
    // raise a hard limit again in the destructor.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal handler does. In the other order a write by another
    // thread could meet the low limit with the deadly default action in place.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // A copy would restore the old limit a second time, perhaps while another object still relies on
  // the low one.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

TEST_P(SaveTest, WriteErrorFailsTheAttemptAndLeavesNoFile) {
  server_.Serve("/big", std::string(200000, 'b'), "image/jpeg");
  server_.Serve("/small", std::string(1000, 's'), "image/jpeg");
  test::WriteFileBytes(dir_.path() / "big.jpg", "old");
  {
    // The limit holds for the whole process: 200000 bytes do not fit, 1000 do. The block ends it
    // before the files are read back.
    const FileSizeLimit limit(50000);
    HttpRequest request = Request("/big", SavePath("big.jpg"));
    request.retryCount = 2;
    request.retryDelaySec = 0;
    EXPECT_FALSE(Fetch(session_, request, fetcher_));
    // A write error is tried again like other passing failures, so two allowed attempts mean two
    // requests.
    EXPECT_EQ(server_.RequestCount("/big"), 2u);
    // Still under the limit, a small save with the same fetcher has to work, so the failed one
    // left nothing behind that blocks it.
    EXPECT_TRUE(Fetch(session_, Request("/small", SavePath("small.jpg")), fetcher_));
  }
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "big.jpg"), "old");
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "small.jpg").size(), 1000u);
  EXPECT_THAT(HiddenFiles(dir_.path()), testing::IsEmpty());
}

// Cancels a token after a while unless the work ends first, so that a pause shows as a cancelled
// outcome instead of a slow test.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds after)
      : thread_([this, after] {
          // WaitFor yields true when done_ was cancelled within the time. Otherwise the time ran
          // out and the token handed to the fetch is cancelled.
          if (!done_.WaitFor(after)) {
            token.Cancel();
          }
        }) {}
  ~Watchdog() {
    // Wakes the thread at once, so a test that ends early does not sit out the rest of the time.
    // The join then makes sure the thread is gone before the tokens it uses.
    done_.Cancel();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  CancelToken token;

 private:
  CancelToken done_;
  // Declared last, so that both tokens exist before the thread that uses them starts.
  std::thread thread_;
};

TEST_F(FetchTest, RetriesPauseBetweenAttemptsButNotAfterTheLast) {
  std::atomic<int> calls{0};
  server_.Route("/flaky", [&calls](const TestRequest&, TestResponse& response) {
    // The first answer is 503 and later ones are 200, so the second of three allowed attempts
    // succeeds and the third is not made.
    response.status = ++calls == 1 ? 503 : 200;
    response.body = "try";
  });
  HttpRequest request = Request("/flaky");
  request.retryCount = 3;
  const auto start = Clock::now();
  EXPECT_TRUE(Fetch(session_, request, fetcher_));
  // One pause at the default of one second lies between the two attempts.
  EXPECT_GE(MsSince(start), 1000);
  EXPECT_EQ(calls.load(), 2);

  // A pause after the last attempt would be cut short by the watchdog: the outcome would say
  // Cancelled instead of the status.
  server_.Error("/down", 503);
  request = Request("/down");
  request.retryCount = 1;
  // Far longer than the watchdog's 5 seconds, so a pause that should not happen ends as a
  // cancelled outcome and fails the check on the kind.
  request.retryDelaySec = 255;
  {
    Watchdog watchdog(std::chrono::seconds(5));
    EXPECT_FALSE(Fetch(session_, request, fetcher_, &watchdog.token));
  }
  EXPECT_EQ(fetcher_.outcome.failure, FetchFailure::kHttpStatus);
  EXPECT_EQ(server_.RequestCount("/down"), 1u);

  // With no attempts allowed the fetch fails without asking the server: the count stays at 1 from
  // the fetch before.
  request.retryCount = 0;
  EXPECT_FALSE(Fetch(session_, request, fetcher_));
  EXPECT_EQ(server_.RequestCount("/down"), 1u);
}

// A client error other than 408 and 429 would only come again: no further attempt, no pause.
TEST_F(FetchTest, ClientErrorsOtherThan408And429AreFinal) {
  const struct {
    int status;
    size_t attempts;
  } cases[] = {{400, 1}, {403, 1}, {404, 1}, {410, 1}, {499, 1},
               {408, 3}, {429, 3}, {500, 3}, {503, 3}};
  for (const auto& c : cases) {
    // A path for each status keeps the request counts apart.
    const std::string path = "/status" + std::to_string(c.status);
    server_.Error(path, c.status);
    HttpRequest request = Request(path, SavePath("pic.jpg"));
    request.retryCount = 3;
    // Final statuses get a pause long enough for the watchdog to catch one.
    request.retryDelaySec = c.attempts == 1 ? 255 : 0;
    {
      Watchdog watchdog(std::chrono::seconds(5));
      EXPECT_FALSE(Fetch(session_, request, fetcher_, &watchdog.token)) << c.status;
    }
    EXPECT_EQ(fetcher_.outcome.failure, FetchFailure::kHttpStatus) << c.status;
    EXPECT_EQ(fetcher_.outcome.httpStatus, c.status);
    EXPECT_EQ(server_.RequestCount(path), c.attempts) << c.status;
  }
  // pic.jpg was the save path in all nine cases, and not one error body may have been written
  // there.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// Sixty missing pictures on six threads, each allowed three attempts with long pauses: every one
// is asked for once and none waits.
TEST_F(FetchTest, SixtyMissingPicturesWithRetriesEachTakeOneAttempt) {
  server_.Route("/gone", [](const TestRequest&, TestResponse& response) {
    response.status = 404;
    response.body = "<html>gone</html>";
  });
  constexpr int kThreads = 6;
  constexpr int kPictures = 60;
  std::atomic<int> next{0};
  std::atomic<int> final404{0};
  Watchdog watchdog(std::chrono::seconds(20));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      HttpFetcher fetcher;
      // Each number goes to one thread, since the shared counter is raised in a single step. Every
      // thread takes one number too many before it stops, so next ends at 66.
      for (int i = next++; i < kPictures; i = next++) {
        // The query tells the pictures apart, while the requests are counted under the path /gone,
        // which gives 60 in all.
        HttpRequest request = Request("/gone?" + std::to_string(i), SavePath(std::to_string(i)));
        request.retryCount = 3;
        request.retryDelaySec = 255;
        // A single pause of 255 seconds would outlast the watchdog's 20, and the fetch would end
        // as cancelled. Checking the kind and the status keeps such a fetch out of the count.
        if (!Fetch(session_, request, fetcher, &watchdog.token) &&
            fetcher.outcome.failure == FetchFailure::kHttpStatus &&
            fetcher.outcome.httpStatus == 404) {
          ++final404;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(final404.load(), kPictures);
  EXPECT_EQ(server_.RequestCount("/gone"), static_cast<size_t>(kPictures));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_P(SaveTest, CancelEndsAStalledTransferPromptlyAndWritesNothing) {
  server_.Route("/stall", [](const TestRequest&, TestResponse& response) {
    response.body = std::string(1000, 's');
    response.stallAfterBytes = 10;
  });
  CancelToken cancel;
  Clock::time_point cancelledAt;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelledAt = Clock::now();
    cancel.Cancel();
  });
  // The 60 second read limit and the 30 second retry pause both lie far beyond the allowed time,
  // so a quick end can come from the cancel alone.
  HttpRequest request = Request("/stall", SavePath("pic.jpg"), 60000);
  request.retryDelaySec = 30;
  EXPECT_FALSE(Fetch(session_, request, fetcher_, &cancel));
  // Taken before the join, so that waiting for the helper thread is not counted. cancelledAt is
  // written by that thread and is read after the join.
  const auto end = Clock::now();
  stopper.join();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(end - cancelledAt).count(),
            kCancelMs);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "pic.jpg"));
  EXPECT_THAT(HiddenFiles(dir_.path()), testing::IsEmpty());
  server_.ReleaseStalls();
}

TEST_F(FetchTest, CancelEndsTheRetryPauseAndACancelledTokenFetchesNothing) {
  server_.Error("/down", 503);
  CancelToken cancel;
  std::thread stopper([&] {
    // After 200 ms the first attempt has long been answered with 503, so the cancel falls into the
    // pause of 30 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.Cancel();
  });
  HttpRequest request = Request("/down");
  request.retryCount = 5;
  request.retryDelaySec = 30;
  const auto start = Clock::now();
  EXPECT_FALSE(Fetch(session_, request, fetcher_, &cancel));
  EXPECT_LT(MsSince(start), 1000);
  stopper.join();
  EXPECT_EQ(server_.RequestCount("/down"), 1u);

  // A token stays cancelled, so using it again fails before a request is sent and the count does
  // not move.
  EXPECT_FALSE(Fetch(session_, request, fetcher_, &cancel));
  EXPECT_EQ(server_.RequestCount("/down"), 1u);
}

// A lookup that never answers is left behind: neither a stop nor the connect limit waits for it.
TEST_F(FetchTest, HangingHostLookupHoldsNeitherAStopNorTheTimeLimit) {
  const std::u16string url = FromUtf8(std::string("http://") + test::kHangingHost + "/page.html");
  // The 300 ms are the connect limit as well, and the time spent on the name lookup counts against
  // it.
  HttpRequest request(url, u"", 300);
  request.retryDelaySec = 0;
  auto start = Clock::now();
  EXPECT_FALSE(Fetch(session_, request, fetcher_));
  EXPECT_LT(MsSince(start), 300 + kCancelMs);
  EXPECT_EQ(fetcher_.outcome.failure, FetchFailure::kNoResponse);

  // Raised so that the time limit can't end the second fetch before the cancel does.
  request.connectTimeoutMs = 60000;
  CancelToken cancel;
  Clock::time_point cancelledAt;
  std::thread stopper([&] {
    // The first fetch's lookup is still blocked, so a count of two means that the second one has
    // started too. The loop gives up after 2000 rounds of 5 ms, about 10 seconds, and cancels
    // anyway.
    for (int i = 0; i < 2000 && test::HangingLookups() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    cancelledAt = Clock::now();
    cancel.Cancel();
  });
  EXPECT_FALSE(Fetch(session_, request, fetcher_, &cancel));
  const auto end = Clock::now();
  stopper.join();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(end - cancelledAt).count(),
            kCancelMs);
  EXPECT_EQ(fetcher_.outcome.failure, FetchFailure::kCancelled);
  EXPECT_EQ(test::HangingLookups(), 2);  // both lookups still hang; nobody waited for them
  // Lets the two lookups end now instead of after their 20 seconds. The release holds for the rest
  // of the process, so a later test in it can't make a lookup hang.
  test::ReleaseHangingLookups();
}

TEST_F(FetchTest, ConnectionsAreKeptAliveUnlessReuseIsOff) {
  server_.Serve("/pic", "p");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Fetch(session_, Request("/pic"), fetcher_));
  }
  EXPECT_EQ(server_.ConnectionCount(), 1u);

  // Clearing starts the count of connections anew as well: the three fetches without reuse give 3,
  // not 4.
  server_.ClearRequests();
  session_.SetConnectionReuse(false);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Fetch(session_, Request("/pic"), fetcher_));
  }
  EXPECT_EQ(server_.ConnectionCount(), 3u);
}

// One thread's fetches run on one reused handle: each sends only what its own request says.
TEST_F(FetchTest, ReusedHandleCarriesNothingOverFromTheLastFetch) {
  server_.Route("/echo", [](const TestRequest& request, TestResponse& response) {
    response.body = request.method + " " + request.Header("User-Agent");
  });
  // Sets a verb, an agent and an extra header, three things that could stay on the handle. The
  // next request changes the agent, and the last sets nothing and must get the default agent back.
  HttpRequest head = Request("/echo");
  head.verb = u"HEAD";
  head.userAgent = u"Agent A";
  head.extraHeaders = u"X-One: 1";
  ASSERT_TRUE(Fetch(session_, head, fetcher_));
  EXPECT_EQ(fetcher_.body, "");
  HttpRequest plain = Request("/echo");
  plain.userAgent = u"Agent B";
  ASSERT_TRUE(Fetch(session_, plain, fetcher_));
  EXPECT_EQ(fetcher_.body, "GET Agent B");
  ASSERT_TRUE(Fetch(session_, Request("/echo"), fetcher_));
  EXPECT_EQ(fetcher_.body, "GET " + ToUtf8(kUserAgent));

  const std::vector<TestRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[0].Header("X-One"), "1");
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].HasHeader("X-One")) << i;
  }
  // All three requests used one connection, so the checks above really covered a transfer that
  // continued from the one before.
  EXPECT_EQ(server_.ConnectionCount(), 1u);
}

TEST_F(FetchTest, CookiesSetByAResponseGoBackToTheSameHostOnly) {
  server_.Route("/login", [](const TestRequest&, TestResponse& response) {
    response.headers.emplace_back("Set-Cookie", "sid=abc123; Path=/");
    response.headers.emplace_back("Set-Cookie", "area=x; Path=/members");
    response.body = "welcome";
  });
  server_.Serve("/page", "page");
  server_.Serve("/members/list", "list");
  ASSERT_TRUE(Fetch(session_, Request("/login"), fetcher_));
  ASSERT_TRUE(Fetch(session_, Request("/page"), fetcher_));
  ASSERT_TRUE(Fetch(session_, Request("/members/list"), fetcher_));
  // The same server under another name. Cookies belong to the host name in the address, not to the
  // machine or port behind it.
  HttpRequest otherHost(FromUtf8(server_.Url("/page", "localhost")), {}, 5000);
  ASSERT_TRUE(Fetch(session_, otherHost, fetcher_));

  const std::vector<TestRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].HasHeader("Cookie"));
  // The area cookie is limited to /members, so it is missing here and appears with the next
  // request. There both are looked for without fixing their order.
  EXPECT_EQ(seen[1].Header("Cookie"), "sid=abc123");
  EXPECT_THAT(seen[2].Header("Cookie"), HasSubstr("sid=abc123"));
  EXPECT_THAT(seen[2].Header("Cookie"), HasSubstr("area=x"));
  EXPECT_FALSE(seen[3].HasHeader("Cookie")) << seen[3].Header("Cookie");
  EXPECT_EQ(session_.Cookies().Cookies().size(), 2u);
}

// Each address of a redirect chain is asked once, with its own cookies, over the connection
// kept for its server; the cookies a redirect sets go with the requests after it.
TEST_F(FetchTest, EveryRedirectHopIsOneRequestWithItsOwnCookies) {
  CookieStore& store = session_.Cookies();
  // A line of the cookies.txt format, with fields parted by tabs: domain, whether subdomains
  // count, path, whether HTTPS is needed, expiry (0 for a session cookie), name and value.
  ASSERT_TRUE(store.AddLine("127.0.0.1\tFALSE\t/\tFALSE\t0\there\t1"));
  ASSERT_TRUE(store.AddLine("localhost\tFALSE\t/\tFALSE\t0\tthere\t2"));
  const std::string away = server_.Url("/pic", "localhost");
  std::atomic<int> onceAsked{0};
  // A link that works once, as a signed download link does.
  server_.Route("/once", [&onceAsked, away](const TestRequest&, TestResponse& response) {
    // A second request for this address would get 410 and fail the fetch, so following a redirect
    // must not ask again from the start.
    if (++onceAsked > 1) {
      response.status = 410;
      return;
    }
    response.status = 302;
    response.headers.emplace_back("Location", "/login");
    response.headers.emplace_back("Set-Cookie", "ticket=7");
    response.body = std::string(3000, 'r');  // dropped, and no part of the picture's size
  });
  server_.Route("/login", [away](const TestRequest&, TestResponse& response) {
    response.status = 303;
    response.headers.emplace_back("Location", away);
    response.headers.emplace_back("Set-Cookie", "sid=8; Domain=localhost");  // refused
  });
  server_.Route("/pic", [](const TestRequest&, TestResponse& response) {
    response.headers.emplace_back("Set-Cookie", "seen=9");
    response.body = "picture";
  });

  HttpRequest request = Request("/once", SavePath("pic.jpg"));
  // The maximum of 1024 bytes applies to the picture. The redirect's body of 3000 bytes would
  // break it if it were counted.
  request.maxKiB = 1;
  ASSERT_TRUE(Fetch(session_, request, fetcher_)) << ToUtf8(FailureReason(fetcher_.outcome));
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "pic.jpg"), "picture");
  EXPECT_EQ(onceAsked.load(), 1);
  const std::vector<TestRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/once");
  EXPECT_EQ(seen[0].Header("Cookie"), "here=1");
  EXPECT_EQ(seen[1].path, "/login");
  // The ticket was set by the answer just before, so cookies are stored at each hop and the header
  // is built anew for the next one.
  EXPECT_EQ(seen[1].Header("Cookie"), "here=1; ticket=7");
  EXPECT_EQ(seen[2].path, "/pic");
  EXPECT_EQ(seen[2].Header("Host"), "localhost:" + std::to_string(server_.Port()));
  // The host has changed, so neither "here" nor "ticket" may go along.
  EXPECT_EQ(seen[2].Header("Cookie"), "there=2");
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);  // one kept-alive connection per server
  EXPECT_EQ(store.CookieHeaderFor(server_.Url("/", "localhost")), "there=2; seen=9");
  const std::string headers = ToUtf8(fetcher_.responseHeaders);
  EXPECT_THAT(headers, HasSubstr("Set-Cookie: seen=9"));
  EXPECT_THAT(headers, Not(HasSubstr("ticket")));
}

// The verb and the request's own headers go with every hop, as the HTTP library sends them when
// it follows redirects itself: the Authorization and Cookie lines not to another origin, the
// Host line not to another host. A Cookie line of the request is sent with the store's cookies
// after it, as one header.
TEST_F(FetchTest, OwnHeadersOfARequestOnItsRedirects) {
  ASSERT_TRUE(session_.Cookies().AddLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\t1"));
  server_.Redirect("/start", "/next", 301);
  // This hop changes the host name, and with it the origin, which is the point where the private
  // headers have to be dropped.
  server_.Redirect("/next", server_.Url("/end", "localhost"), 307);
  server_.Serve("/end", "end");
  HttpRequest request = Request("/start");
  request.verb = u"HEAD";
  request.extraHeaders =
      u"Authorization: Basic dTpw\r\nCookie: own=1\r\nX-Keep: 1\r\nHost: 127.0.0.1:" +
      FromUtf8(std::to_string(server_.Port()));
  ASSERT_TRUE(Fetch(session_, request, fetcher_)) << ToUtf8(FailureReason(fetcher_.outcome));
  EXPECT_EQ(fetcher_.outcome.httpStatus, 200);
  const std::vector<TestRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "HEAD") << i;
    EXPECT_EQ(seen[i].Header("X-Keep"), "1") << i;
    // Counts header lines, because two separate Cookie lines would go unseen by a lookup by name.
    // The third request has none: the request's own line is dropped and the store holds nothing
    // for localhost.
    EXPECT_EQ(std::count_if(seen[i].headers.begin(), seen[i].headers.end(),
                            [](const auto& header) { return header.first == "Cookie"; }),
              i < 2 ? 1 : 0)
        << i;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].Header("Authorization"), "Basic dTpw") << i;
    EXPECT_EQ(seen[i].Header("Cookie"), "own=1; kept=1") << i;
  }
  EXPECT_FALSE(seen[2].HasHeader("Authorization"));
  // The request's own Host line named 127.0.0.1. It gives way to the host of the new address,
  // without which the server would be asked for the wrong site.
  EXPECT_EQ(seen[2].Header("Host"), "localhost:" + std::to_string(server_.Port()));
}

// The whole-attempt limit spans the hops; the header limit starts again at each.
TEST_F(FetchTest, TimeLimitsSpanTheRedirects) {
  server_.Route("/slow1", [](const TestRequest&, TestResponse& response) {
    response.status = 302;
    response.headers.emplace_back("Location", "/slow2");
    response.delayMs = 300;
  });
  server_.Route("/slow2", [](const TestRequest&, TestResponse& response) {
    response.body = "late";
    response.delayMs = 300;
  });
  HttpRequest request = Request("/slow1");
  // Each hop waits 300 ms for its headers, below the limit of 500, but together they take 600. The
  // fetch succeeds because the limit starts again.
  request.connectTimeoutMs = 500;
  ASSERT_TRUE(FetchOnce(session_, request, fetcher_)) << ToUtf8(FailureReason(fetcher_.outcome));
  EXPECT_EQ(fetcher_.body, "late");
  // Now the whole attempt may take 450 ms. The first hop uses 300 and the second would end at 600,
  // so it is cut off on the way.
  request.totalTimeoutMs = 450;
  EXPECT_FALSE(FetchOnce(session_, request, fetcher_));
  EXPECT_EQ(fetcher_.outcome.failure, FetchFailure::kTooLong);
  // One request from each of the two fetches: the second fetch had reached its second hop when the
  // time ran out.
  EXPECT_EQ(server_.RequestCount("/slow2"), 2u);
}

TEST_F(FetchTest, AddedCookiesFollowPathAndExpiryAndResponsesRemoveThem) {
  Cookie added;
  added.domain = "127.0.0.1";
  added.name = "signin";
  added.value = "browser";
  session_.Cookies().Add(added);
  Cookie elsewhere = added;
  // The path /private does not cover /page or /logout, so this cookie is kept but not sent in this
  // test.
  elsewhere.name = "private";
  elsewhere.path = "/private";
  session_.Cookies().Add(elsewhere);
  Cookie old = added;
  old.name = "old";
  old.expires = 1000;  // long gone
  session_.Cookies().Add(old);
  server_.Route("/logout", [](const TestRequest&, TestResponse& response) {
    // Max-Age=0 tells the client to delete the cookie with this name and path, including one that
    // was added by hand and not by a response.
    response.headers.emplace_back("Set-Cookie", "signin=; Path=/; Max-Age=0");
  });
  server_.Serve("/page", "page");

  ASSERT_TRUE(Fetch(session_, Request("/page"), fetcher_));
  ASSERT_TRUE(Fetch(session_, Request("/logout"), fetcher_));
  ASSERT_TRUE(Fetch(session_, Request("/page"), fetcher_));
  const std::vector<TestRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Header("Cookie"), "signin=browser");
  EXPECT_FALSE(seen[2].HasHeader("Cookie")) << seen[2].Header("Cookie");
  const std::vector<Cookie> kept = session_.Cookies().Cookies();
  // signin was removed by the response and old had expired, which leaves the one that was never
  // sent.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "private");
}

TEST_F(FetchTest, SixThreadsShareTheCookieStore) {
  server_.Route("/set", [](const TestRequest& request, TestResponse& response) {
    // Each worker sets a cookie named after itself, c0 to c5. Its ten answers replace that cookie
    // and do not add more, so the store ends with six.
    response.headers.emplace_back("Set-Cookie", "c" + request.Header("X-Worker") + "=1; Path=/");
    response.body = std::string(10000, 'w');
  });
  constexpr int kThreads = 6;
  constexpr int kEach = 10;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      HttpFetcher fetcher;
      for (int i = 0; i < kEach; ++i) {
        // Worker and round make each file name different, as in w0-0.bin, so a taken name can't
        // fail a save here.
        HttpRequest request =
            Request("/set", SavePath("w" + std::to_string(t) + "-" + std::to_string(i) + ".bin"));
        request.extraHeaders = FromUtf8("X-Worker: " + std::to_string(t));
        good += Fetch(session_, request, fetcher) ? 1 : 0;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(good.load(), kThreads * kEach);
  EXPECT_EQ(session_.Cookies().Cookies().size(), static_cast<std::size_t>(kThreads));
  // Every later request carried all cookies set before it finished.
  ASSERT_TRUE(Fetch(session_, Request("/set"), fetcher_));
  // The last recorded request is the one just made, after all workers were joined, so a cookie
  // missing from it would mean an update lost between threads.
  const std::string cookies = server_.Requests().back().Header("Cookie");
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_THAT(cookies, HasSubstr("c" + std::to_string(t) + "=1"));
  }
}

}  // namespace
}  // namespace tarnwick
