// A saved body cut short is kept with its validator and resumed by Range and If-Range, against
// a loopback server that answers byte ranges as a scripted site does.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_fetcher.h"
#include "net/network.h"
#include "net/part_file.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::ReadFileBytes;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;

// The body of the tests: 200 KiB that differ from byte to byte.
std::string Body() {
  std::string body(200 * 1024, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  return body;
}

// Whether the file holds exactly bytes; else its size and the first byte that differs.
testing::AssertionResult HoldsExactly(const std::filesystem::path& file, const std::string& bytes) {
  const std::string held = ReadFileBytes(file);
  if (held == bytes) {
    return testing::AssertionSuccess();
  }
  std::size_t at = 0;
  while (at < held.size() && at < bytes.size() && held[at] == bytes[at]) {
    ++at;
  }
  return testing::AssertionFailure() << file << " holds " << held.size() << " bytes, not "
                                     << bytes.size() << "; first difference at " << at;
}

// A picture at /p.jpg: what its validators and ranges are, and whether the next whole answer is
// cut at half. The requests' Range and If-Range are logged.
struct RangeSite {
  std::string body = Body();
  std::string etag = "\"v1\"";
  std::string lastModified;
  bool ranges = true;           // answers a Range whose If-Range matches with a 206
  bool ignoreRange = false;     // answers every request with the whole body
  std::atomic<int> cutNext{1};  // this many whole answers are cut at half
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;  // Range, If-Range of each request

  void Install(HttpTestServer& server) {
    server.Route("/p.jpg", [this](const TestRequest& request, TestResponse& response) {
      const std::string range = request.Header("Range");
      const std::string ifRange = request.Header("If-Range");
      {
        std::lock_guard lock(mutex);
        seen.emplace_back(range, ifRange);
      }
      response.contentType = "image/jpeg";
      if (!etag.empty()) {
        response.headers.emplace_back("ETag", etag);
      }
      if (!lastModified.empty()) {
        response.headers.emplace_back("Last-Modified", lastModified);
      }
      if (ranges) {
        response.headers.emplace_back("Accept-Ranges", "bytes");
      }
      const bool matches = ifRange == etag || (!lastModified.empty() && ifRange == lastModified);
      if (ranges && !ignoreRange && range.starts_with("bytes=") && matches) {
        const std::size_t from = std::stoul(range.substr(6));
        if (from >= body.size()) {
          response.status = 416;
          response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(body.size()));
          return;
        }
        response.status = 206;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                           std::to_string(body.size() - 1) + "/" +
                                                           std::to_string(body.size()));
        response.body = body.substr(from);
        return;
      }
      response.body = body;
      if (cutNext.fetch_sub(1) > 0) {
        response.truncateAfterBytes = body.size() / 2;
      }
    });
  }
  std::vector<std::pair<std::string, std::string>> Seen() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

class ResumeTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    session_.SetUnnamedPartFiles(GetParam());
    site_.Install(server_);
  }
  void TearDown() override { session_.CloseIdleConnections(); }

  // One fetch of /p.jpg into p.jpg, resumable.
  bool FetchPicture(HttpFetcher& fetcher) {
    HttpRequest request(FromUtf8(server_.Url("/p.jpg")), FromUtf8(Target()), 5000);
    request.resumable = true;
    request.maxKiB = 1024;
    return Fetch(session_, request, fetcher);
  }
  std::string Target() const { return (dir_.path() / "p.jpg").string(); }
  std::string Kept() const { return net_internal::PartFile::ResumeName(Target()); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  NetworkSession session_;
  HttpTestServer server_;
  RangeSite site_;
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(PartFiles, ResumeTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "Unnamed" : "Hidden";
                         });

// Cut at half: the part is kept under its hidden name, and the next fetch asks for the rest with
// one Range request naming the ETag; the file is the body byte for byte.
TEST_P(ResumeTest, CutTransferIsKeptAndResumedByteForByte) {
  HttpFetcher fetcher;
  EXPECT_FALSE(FetchPicture(fetcher));
  EXPECT_EQ(fetcher.outcome.failure, FetchFailure::kTransfer);
  EXPECT_EQ(Files(), std::vector<std::string>{".p.jpg.tarnwick-resume"});
  EXPECT_TRUE(FetchPicture(fetcher)) << ToUtf8(FailureReason(fetcher.outcome));
  EXPECT_EQ(fetcher.outcome.httpStatus, 206);
  EXPECT_EQ(fetcher.bodyBytes, site_.body.size());
  EXPECT_TRUE(HoldsExactly(Target(), site_.body));
  EXPECT_EQ(Files(), std::vector<std::string>{"p.jpg"});
  const auto seen = site_.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(seen[1].first, "bytes=" + std::to_string(site_.body.size() / 2) + "-");
  EXPECT_EQ(seen[1].second, "\"v1\"");
}

// Without an ETag the Last-Modified is the validator; a weak ETag is none.
TEST_P(ResumeTest, LastModifiedIsTheValidatorWithoutAStrongETag) {
  site_.etag = "W/\"weak\"";
  site_.lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
  HttpFetcher fetcher;
  EXPECT_FALSE(FetchPicture(fetcher));
  EXPECT_TRUE(FetchPicture(fetcher));
  EXPECT_TRUE(HoldsExactly(Target(), site_.body));
  const auto seen = site_.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].second, site_.lastModified);
}

// A server without validators, or one that takes no ranges, is not resumed: nothing is kept and
// the next fetch asks for the whole body.
TEST_P(ResumeTest, ServerWithoutValidatorsOrRangesIsNotResumed) {
  for (const bool validators : {false, true}) {
    site_.etag = validators ? "\"v1\"" : "";
    site_.ranges = validators ? false : true;
    site_.cutNext = 1;
    HttpFetcher fetcher;
    EXPECT_FALSE(FetchPicture(fetcher));
    EXPECT_TRUE(Files().empty()) << validators;
    EXPECT_TRUE(FetchPicture(fetcher));
    EXPECT_TRUE(HoldsExactly(Target(), site_.body));
    std::filesystem::remove(Target());
  }
  for (const auto& [range, ifRange] : site_.Seen()) {
    EXPECT_EQ(range, "");
  }
}

// A server that answers the Range with the whole body (the picture changed, or it ignores
// ranges) starts the file over; a kept part of another address is not taken up.
TEST_P(ResumeTest, WholeAnswerStartsOverAndAnotherAddressIsNotResumed) {
  HttpFetcher fetcher;
  EXPECT_FALSE(FetchPicture(fetcher));
  site_.ignoreRange = true;
  site_.body[0] = 'X';  // it changed meanwhile
  EXPECT_TRUE(FetchPicture(fetcher));
  EXPECT_EQ(fetcher.outcome.httpStatus, 200);
  EXPECT_TRUE(HoldsExactly(Target(), site_.body));
  EXPECT_EQ(site_.Seen().size(), 2u);
  EXPECT_FALSE(site_.Seen()[1].first.empty());  // it was asked for the rest

  std::filesystem::remove(Target());
  site_.ignoreRange = false;
  site_.cutNext = 1;
  EXPECT_FALSE(FetchPicture(fetcher));
  server_.Route("/q.jpg", [this](const TestRequest& request, TestResponse& response) {
    EXPECT_EQ(request.Header("Range"), "");
    response.contentType = "image/jpeg";
    response.body = "another picture";
  });
  HttpRequest other(FromUtf8(server_.Url("/q.jpg")), FromUtf8(Target()), 5000);
  other.resumable = true;
  EXPECT_TRUE(Fetch(session_, other, fetcher));
  EXPECT_EQ(ReadFileBytes(Target()), "another picture");
  // The part of the other address was of no more use.
  EXPECT_EQ(Files(), std::vector<std::string>{"p.jpg"});
}

// A 416 (the kept part does not fit the body now) drops the part and fetches the whole once.
TEST_P(ResumeTest, UnsatisfiableRangeDropsThePartAndFetchesTheWhole) {
  HttpFetcher fetcher;
  EXPECT_FALSE(FetchPicture(fetcher));
  site_.body.resize(site_.body.size() / 4);  // shorter than the kept part
  EXPECT_TRUE(FetchPicture(fetcher)) << ToUtf8(FailureReason(fetcher.outcome));
  EXPECT_TRUE(HoldsExactly(Target(), site_.body));
  EXPECT_EQ(site_.Seen().size(), 3u);
  EXPECT_EQ(Files(), std::vector<std::string>{"p.jpg"});
}

// A kept part whose trailer is damaged, or that is a link, is not taken up, and the body is
// fetched whole.
TEST_P(ResumeTest, DamagedOrLinkedKeptPartIsNotTakenUp) {
  for (const bool link : {false, true}) {
    std::filesystem::remove(Target());
    std::filesystem::remove(Kept());
    if (link) {
      const std::string elsewhere = (dir_.path() / "elsewhere").string();
      test::WriteFileBytes(elsewhere, "not a part");
      std::filesystem::create_symlink(elsewhere, Kept());
    } else {
      test::WriteFileBytes(Kept(), std::string(1000, 'k') + "TWRESUME");
    }
    site_.cutNext = 0;
    HttpFetcher fetcher;
    EXPECT_TRUE(FetchPicture(fetcher)) << link;
    EXPECT_TRUE(HoldsExactly(Target(), site_.body)) << link;
    EXPECT_EQ(site_.Seen().back().first, "") << link;
    if (link) {
      EXPECT_EQ(ReadFileBytes(dir_.path() / "elsewhere"), "not a part");
    }
  }
}

// A stopped transfer keeps its part too.
TEST_P(ResumeTest, StoppedTransferKeepsItsPart) {
  site_.cutNext = 0;
  server_.Route("/slow.jpg", [this](const TestRequest& request, TestResponse& response) {
    response.contentType = "image/jpeg";
    response.headers.emplace_back("ETag", "\"s\"");
    response.headers.emplace_back("Accept-Ranges", "bytes");
    if (!request.Header("Range").empty()) {
      const std::size_t from = std::stoul(request.Header("Range").substr(6));
      response.status = 206;
      response.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                         std::to_string(site_.body.size() - 1) +
                                                         "/" + std::to_string(site_.body.size()));
      response.body = site_.body.substr(from);
      return;
    }
    response.body = site_.body;
    response.stallAfterBytes = site_.body.size() / 2;
  });
  CancelToken stop;
  HttpRequest request(FromUtf8(server_.Url("/slow.jpg")), FromUtf8(Target()), 5000);
  request.resumable = true;
  TransferProgress progress;
  request.progress = &progress;
  HttpFetcher fetcher;
  std::thread stopper([&] {
    while (progress.received.load() < site_.body.size() / 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.Cancel();
  });
  EXPECT_FALSE(Fetch(session_, request, fetcher, &stop));
  stopper.join();
  server_.ReleaseStalls();
  EXPECT_EQ(fetcher.outcome.failure, FetchFailure::kCancelled);
  EXPECT_EQ(Files(), std::vector<std::string>{".p.jpg.tarnwick-resume"});
  EXPECT_TRUE(Fetch(session_, request, fetcher));
  EXPECT_TRUE(HoldsExactly(Target(), site_.body));
}

}  // namespace
}  // namespace tarnwick
