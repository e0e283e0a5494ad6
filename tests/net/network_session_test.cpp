// Two network sessions in one process, against loopback servers: each has its own cookies, its
// own proxy, its own connections and switches, and sessions may come and go while another
// fetches.

#include "net/network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/http_fetcher.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::TestRequest;
using test::TestResponse;

// A request of session who (sent as the X-Session header, so the server can tell them apart).
HttpRequest Tagged(const std::string& url, const std::string& who) {
  HttpRequest request(FromUtf8(url), u"", 5000);
  request.extraHeaders = FromUtf8("X-Session: " + who);
  request.retryDelaySec = 0;
  return request;
}

bool Get(NetworkSession& session, const std::string& url, const std::string& who,
         std::string* body = nullptr) {
  HttpFetcher fetcher;
  const bool good = Fetch(session, Tagged(url, who), fetcher);
  if (body != nullptr) {
    *body = fetcher.body;
  }
  return good;
}

// Cookies set by responses, added by hand (as the login browser adds them) and loaded from a
// cookies.txt go only with the requests of the session that holds them, also while both
// sessions fetch at once from several threads. (Names of one length: the order of equal paths
// is then the order the cookies were made in.)
TEST(NetworkSessionTest, EachRequestCarriesOnlyItsOwnSessionsCookies) {
  HttpTestServer server;
  server.Route("/login", [](const TestRequest& request, TestResponse& response) {
    const std::string who = request.Header("X-Session");
    response.headers.emplace_back("Set-Cookie", "user=" + who);
    response.headers.emplace_back("Set-Cookie", "mine=" + who);
  });
  server.Serve("/pic", "p", "image/png");
  test::TempDir dir;
  test::WriteFileBytes(dir.path() / "cookies.txt",
                       "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tfile\t1\n");

  NetworkSession a;
  NetworkSession b;
  ASSERT_EQ(a.Cookies().Load(FromUtf8((dir.path() / "cookies.txt").string())).state,
            CookieFileResult::State::kDone);
  ASSERT_TRUE(b.Cookies().AddLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tsign\tin"));
  ASSERT_TRUE(Get(a, server.Url("/login"), "a"));
  ASSERT_TRUE(Get(b, server.Url("/login"), "b"));
  EXPECT_EQ(a.Cookies().Lines().size(), 3u);
  EXPECT_EQ(b.Cookies().Lines().size(), 3u);

  constexpr int kFetchesEach = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (const char* who : {"a", "b", "a", "b"}) {
    NetworkSession& session = who[0] == 'a' ? a : b;
    threads.emplace_back([&, who] {
      for (int i = 0; i < kFetchesEach; ++i) {
        failures += Get(session, server.Url("/pic"), who) ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);

  const std::map<std::string, std::string> expected = {{"a", "file=1; user=a; mine=a"},
                                                       {"b", "sign=in; user=b; mine=b"}};
  std::map<std::string, int> seen;
  for (const TestRequest& request : server.Requests()) {
    if (request.path != "/pic") {
      continue;
    }
    const std::string who = request.Header("X-Session");
    ++seen[who];
    EXPECT_EQ(request.Header("Cookie"), expected.at(who)) << "a request of session " << who;
  }
  EXPECT_EQ(seen["a"], 2 * kFetchesEach);
  EXPECT_EQ(seen["b"], 2 * kFetchesEach);

  // Clearing one store leaves the other as it was.
  a.Cookies().Clear();
  ASSERT_TRUE(Get(a, server.Url("/pic"), "a"));
  ASSERT_TRUE(Get(b, server.Url("/pic"), "b"));
  const std::vector<TestRequest> last = server.Requests();
  ASSERT_GE(last.size(), 2u);
  EXPECT_EQ(last[last.size() - 2].Header("Cookie"), "");
  EXPECT_EQ(last.back().Header("Cookie"), expected.at("b"));
}

// Each session goes through the proxy it was given, or none; an unusable setting stops the
// fetches of its own session only.
TEST(NetworkSessionTest, ProxyOfOneSessionIsNotAnothers) {
  HttpTestServer proxyA;
  HttpTestServer proxyB;
  HttpTestServer site;
  const std::string far = "http://pictures.tarnwick.invalid/a.jpg";
  for (HttpTestServer* proxy : {&proxyA, &proxyB}) {
    proxy->Route(far, [proxy, &proxyA](const TestRequest&, TestResponse& response) {
      response.body = proxy == &proxyA ? "through A" : "through B";
      response.contentType = "image/jpeg";
    });
  }
  site.Serve("/direct.html", "direct");

  NetworkSession a;
  NetworkSession b;
  NetworkSession direct;
  ASSERT_TRUE(a.SetProxy("http://127.0.0.1:" + std::to_string(proxyA.Port())));
  ASSERT_TRUE(b.SetProxy("http://user:pw@127.0.0.1:" + std::to_string(proxyB.Port())));
  EXPECT_EQ(direct.Proxy().text, "");
  EXPECT_EQ(a.Proxy().text, "http://127.0.0.1:" + std::to_string(proxyA.Port()));

  std::string body;
  ASSERT_TRUE(Get(a, far, "a", &body));
  EXPECT_EQ(body, "through A");
  ASSERT_TRUE(Get(b, far, "b", &body));
  EXPECT_EQ(body, "through B");
  ASSERT_TRUE(Get(direct, site.Url("/direct.html"), "direct", &body));
  EXPECT_EQ(body, "direct");
  ASSERT_EQ(proxyA.Requests().size(), 1u);
  EXPECT_EQ(proxyA.Requests()[0].Header("X-Session"), "a");
  EXPECT_FALSE(proxyA.Requests()[0].HasHeader("Proxy-Authorization"));
  ASSERT_EQ(proxyB.Requests().size(), 1u);
  EXPECT_EQ(proxyB.Requests()[0].Header("X-Session"), "b");
  EXPECT_EQ(proxyB.Requests()[0].Header("Proxy-Authorization"), "Basic dXNlcjpwdw==");
  EXPECT_EQ(site.RequestCount("/direct.html"), 1u);

  EXPECT_FALSE(a.SetProxy("proxy.example.test"));
  EXPECT_FALSE(a.Proxy().usable);
  EXPECT_TRUE(b.Proxy().usable);
  EXPECT_FALSE(Get(a, far, "a"));
  ASSERT_TRUE(Get(b, far, "b", &body));
  EXPECT_EQ(body, "through B");
  ASSERT_TRUE(Get(direct, site.Url("/direct.html"), "direct"));
  EXPECT_EQ(proxyA.Requests().size(), 1u);
  EXPECT_EQ(proxyB.Requests().size(), 2u);
  EXPECT_EQ(site.RequestCount("/direct.html"), 2u);
}

// Connection reuse switched off in one session leaves another's connections kept alive; closing
// the idle connections of one session closes none of another's.
TEST(NetworkSessionTest, ConnectionsAndReuseBelongToEachSession) {
  HttpTestServer server;
  server.Serve("/pic", "p", "image/png");
  NetworkSession keeps;
  NetworkSession fresh;
  NetworkSession other;
  fresh.SetConnectionReuse(false);
  EXPECT_TRUE(keeps.ConnectionReuse());
  EXPECT_TRUE(other.ConnectionReuse());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Get(keeps, server.Url("/pic"), "keeps"));
    ASSERT_TRUE(Get(fresh, server.Url("/pic"), "fresh"));
    ASSERT_TRUE(Get(other, server.Url("/pic"), "other"));
  }
  keeps.CloseIdleConnections();
  ASSERT_TRUE(Get(keeps, server.Url("/pic"), "keeps"));
  ASSERT_TRUE(Get(other, server.Url("/pic"), "other"));

  std::map<std::string, std::set<int>> ports;  // the connections each session used
  for (const TestRequest& request : server.Requests()) {
    ports[request.Header("X-Session")].insert(request.remotePort);
  }
  EXPECT_EQ(ports["keeps"].size(), 2u) << "one until its connections were closed, then one more";
  EXPECT_EQ(ports["fresh"].size(), 3u) << "a connection of its own for each fetch";
  EXPECT_EQ(ports["other"].size(), 1u) << "kept alive throughout";
}

// The HTTP library's set-up is counted: sessions made and ended, on several threads, while
// another fetches, leave that one working, and each of them works too.
TEST(NetworkSessionTest, SessionsComeAndGoWhileAnotherFetches) {
  HttpTestServer server;
  server.Serve("/pic", "p", "image/png");
  NetworkSession lasting;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> lastingFetches{0};
  std::thread fetching([&] {
    while (!done.load() && lastingFetches.load() < 2000) {
      failures += Get(lasting, server.Url("/pic"), "lasting") ? 0 : 1;
      ++lastingFetches;
    }
  });
  std::vector<std::thread> makers;
  for (int t = 0; t < 3; ++t) {
    makers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        NetworkSession passing;
        failures += passing.Ready() ? 0 : 1;
        failures += Get(passing, server.Url("/pic"), "passing") ? 0 : 1;
      }
    });
  }
  for (std::thread& maker : makers) {
    maker.join();
  }
  done.store(true);
  fetching.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(lastingFetches.load(), 0);
  EXPECT_TRUE(Get(lasting, server.Url("/pic"), "lasting"));
  EXPECT_EQ(server.RequestCount("/pic"), static_cast<std::size_t>(lastingFetches.load() + 31));
}

}  // namespace
}  // namespace tarnwick
