// Cookies through the real client: a page on the loopback server sets them, and a later request
// must carry exactly the expected Cookie header, in the expected order.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "net/cookie_store.h"
#include "net/http_fetcher.h"
#include "net/network.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::TestRequest;
using test::TestResponse;

class CookieFetchTest : public testing::Test {
 protected:
  // A page at path that answers with these Set-Cookie lines.
  void ServeCookies(const std::string& path, std::vector<std::string> lines) {
    server_.Route(path, [lines = std::move(lines)](const TestRequest&, TestResponse& response) {
      for (const std::string& line : lines) {
        response.headers.emplace_back("Set-Cookie", line);
      }
      response.body = "page";
    });
  }

  void FetchPage(const std::string& path) {
    HttpFetcher fetcher;
    EXPECT_TRUE(Fetch(session_, HttpRequest(FromUtf8(server_.Url(path)), {}, 5000), fetcher))
        << path;
  }

  // Fetches path as a picture; the Cookie header the request carried ("" for none).
  std::string CookieSentTo(const std::string& path) {
    server_.Serve(path, "picture", "image/png");
    HttpFetcher fetcher;
    EXPECT_TRUE(Fetch(session_, HttpRequest(FromUtf8(server_.Url(path)), {}, 5000), fetcher))
        << path;
    const std::vector<TestRequest> seen = server_.Requests();
    return seen.empty() ? "<no request>" : seen.back().Header("Cookie");
  }

  HttpTestServer server_;
  NetworkSession session_;  // the test's own cookie store; ends before the server
};

struct CookieCase {
  const char* name;
  std::vector<std::string> setCookies;  // the Set-Cookie lines, in order
  const char* expected;                 // the Cookie header of the request for sentTo
  const char* sentTo = "/cookie-parser-result";
  const char* setAt = "/cookie-parser";
  bool fetchEach = false;  // each line from its own fetch of setAt (else all from one response)
};

void PrintTo(const CookieCase& c, std::ostream* out) {
  *out << c.name;
}

class CookieHeaderTest : public CookieFetchTest, public testing::WithParamInterface<CookieCase> {};

TEST_P(CookieHeaderTest, CarriesTheExpectedCookies) {
  const CookieCase& c = GetParam();
  if (c.fetchEach) {
    for (const std::string& line : c.setCookies) {
      ServeCookies(c.setAt, {line});
      FetchPage(c.setAt);
    }
  } else {
    ServeCookies(c.setAt, c.setCookies);
    FetchPage(c.setAt);
  }
  EXPECT_EQ(CookieSentTo(c.sentTo), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CookieHeaderTest,
    testing::Values(
        // Equal path lengths: the earlier-created cookie first, whatever the names.
        CookieCase{"EarlierFirst", {"foo1=bar", "foo2=qux"}, "foo1=bar; foo2=qux"},
        CookieCase{"EarlierFirstNotByName", {"z=y", "a=b"}, "z=y; a=b"},
        CookieCase{"EmptyValueInItsPlace", {"a=b", "x=", "c=d"}, "a=b; x=; c=d"},
        CookieCase{"ReplacedKeepsItsPlace", {"a=1", "b=2", "a=3"}, "a=3; b=2"},
        CookieCase{"RemovedLeavesTheRest",
                   {"foo=bar; max-age=60", "foo1=bar; max-age=60", "foo=other; max-age=0"},
                   "foo1=bar"},
        CookieCase{"EarlierFirstAcrossFetches",
                   {"z=1", "y=2", "x=3"},
                   "z=1; y=2; x=3",
                   "/cookie-parser-result",
                   "/cookie-parser",
                   true},
        CookieCase{"ReplacedKeepsItsPlaceAcrossFetches",
                   {"a=1", "b=2", "a=3"},
                   "a=3; b=2",
                   "/cookie-parser-result",
                   "/cookie-parser",
                   true},
        CookieCase{"RemovedAcrossFetches",
                   {"a=1", "b=2", "a=; Max-Age=0"},
                   "b=2",
                   "/cookie-parser-result",
                   "/cookie-parser",
                   true},
        // Longer paths first, whatever the age.
        CookieCase{
            "LongerPathFirst", {"a=b; path=/", "x=y; path=/cookie-parser-result"}, "x=y; a=b"},
        CookieCase{"LongerPathFirstWhenOlder",
                   {"x=y; path=/cookie-parser-result", "a=b; path=/"},
                   "x=y; a=b"},
        CookieCase{"PathScope", {"foo=bar; path=/cookie-parser-result/foo"}, ""},
        // A Path attribute that is empty or does not begin with "/" gives the default path.
        CookieCase{"EmptyPath", {"foo=bar; Path="}, "foo=bar"},
        CookieCase{"LastPathEmpty", {"foo=bar; path=/dog; path="}, "foo=bar"},
        CookieCase{"LastPathNotEmpty", {"foo=bar; path=; path=/dog"}, ""},
        CookieCase{"QuotedPath",
                   {"foo=bar; path=\"/cookie-parser-result/foo/qux;\""},
                   "foo=bar",
                   "/cookie-parser-result/foo/qux"},
        // The default path is the directory of the address that set the cookie.
        CookieCase{"DefaultPathInside", {"foo=bar"}, "foo=bar", "/dir/pic", "/dir/page"},
        CookieCase{"DefaultPathOutside", {"foo=bar"}, "", "/other", "/dir/page"},
        CookieCase{"EmptyPathInside", {"foo=bar; Path="}, "foo=bar", "/dir/pic", "/dir/page"},
        CookieCase{"EmptyPathOutside", {"foo=bar; Path="}, "", "/other", "/dir/page"},
        CookieCase{"QuotedPathOutside", {"foo=bar; Path=\"/other\""}, "", "/other", "/dir/page"}),
    [](const testing::TestParamInfo<CookieCase>& param) { return std::string(param.param.name); });

// Cookies set by the responses of a redirect chain: in the order they were set, each with the
// default path of the address that set it.
TEST_F(CookieFetchTest, RedirectHopsKeepOrderAndTheirOwnDefaultPaths) {
  server_.Route("/a/b/login", [](const TestRequest&, TestResponse& response) {
    response.status = 302;
    response.headers.emplace_back("Location", "/c/d/home");
    response.headers.emplace_back("Set-Cookie", "s=1");
    response.headers.emplace_back("Set-Cookie", "e=1; Path=");
  });
  ServeCookies("/c/d/home", {"t=2", "u=3; Path=/"});
  FetchPage("/a/b/login");

  EXPECT_EQ(CookieSentTo("/a/b/pic"), "s=1; e=1; u=3");
  EXPECT_EQ(CookieSentTo("/c/d/pic"), "t=2; u=3");
  std::vector<std::string> names;
  for (const Cookie& cookie : session_.Cookies().Cookies()) {
    names.push_back(cookie.name + cookie.path);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"s/a/b", "e/a/b", "t/c/d", "u/"}));
}

TEST_F(CookieFetchTest, SaveAndLoadKeepTheOrder) {
  for (const char* line : {"b=1", "c=2; Max-Age=3600", "a=3", "b=4"}) {
    ServeCookies("/set", {line});
    FetchPage("/set");
  }
  const std::string before = CookieSentTo("/pic");
  ASSERT_EQ(before, "b=4; c=2; a=3");

  test::TempDir dir;
  const std::u16string file = FromUtf8((dir.path() / "cookies.txt").string());
  ASSERT_TRUE(session_.Cookies().Save(file).written);
  const std::string text = test::ReadFileBytes(dir.path() / "cookies.txt");
  // Newest first, as curl's cookie jar writes them.
  EXPECT_LT(text.find("\ta\t3"), text.find("\tc\t2")) << text;
  EXPECT_LT(text.find("\tc\t2"), text.find("\tb\t4")) << text;

  session_.Cookies().Clear();
  ASSERT_EQ(session_.Cookies().Load(file).state, CookieFileResult::State::kDone);
  EXPECT_EQ(CookieSentTo("/pic"), before);
  ServeCookies("/set", {"d=5"});
  FetchPage("/set");
  EXPECT_EQ(CookieSentTo("/pic"), "b=4; c=2; a=3; d=5");
}

}  // namespace
}  // namespace tarnwick
