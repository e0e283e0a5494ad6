// Cookies through the real client: a page on the loopback server sets them, and a later request
// must carry exactly the expected Cookie header, in the expected order.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "net/cookie_store.h"
#include "net/http_fetcher.h"
#include "net/network.h"
#include "tests/net/cookie_sites.h"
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

// The session's request log hears every request of a redirect chain, in order, each with its
// own status and body, and a failed one with its reason.
TEST_F(CookieFetchTest, RequestLogHearsEachHop) {
  std::vector<std::string> log;
  session_.SetRequestLog([&log](const RequestRecord& record) {
    log.push_back(std::string(record.method) + " " + std::string(record.address) + " " +
                  std::to_string(record.status) + " " + std::to_string(record.bytes) + " " +
                  ToUtf8(record.failure));
    EXPECT_GE(record.time.count(), 0);
  });
  server_.Route("/from", [](const TestRequest&, TestResponse& response) {
    response.status = 301;
    response.headers.emplace_back("Location", "/to");
  });
  server_.Serve("/to", "twelve bytes", "text/plain");
  FetchPage("/from");
  server_.Route("/gone", [](const TestRequest&, TestResponse& response) {
    response.status = 404;
    response.body = "gone";
  });
  HttpFetcher fetcher;
  EXPECT_FALSE(Fetch(session_, HttpRequest(FromUtf8(server_.Url("/gone")), {}, 5000), fetcher));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "GET " + server_.Url("/from") + " 301 0 ",
                     "GET " + server_.Url("/to") + " 200 12 ",
                     "GET " + server_.Url("/gone") + " 404 0 服务器返回 HTTP 404",
                 }));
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

// Each kind of cookie rule through the real client, on sites of their own names: the responses of
// set (in order) set the cookies, lines of a cookies.txt may be loaded first, and the request for
// sentTo must carry exactly the expected Cookie header. Plain names are sites over http; {local}
// and {ip} are loopback, which counts as secure.
struct KindCase {
  const char* name;
  std::vector<std::pair<std::string, std::vector<std::string>>> set;
  std::string sentTo;
  std::string expected;
  std::vector<std::string> kept = {};
};

void PrintTo(const KindCase& c, std::ostream* out) {
  *out << c.name;
}

class CookieKindTest : public testing::TestWithParam<KindCase> {
 protected:
  test::CookieSites sites_;
};

TEST_P(CookieKindTest, SendsExactlyTheExpectedCookies) {
  const KindCase& c = GetParam();
  for (const std::string& line : c.kept) {
    ASSERT_TRUE(sites_.Session().Cookies().AddLine(line)) << line;
  }
  for (const auto& [address, lines] : c.set) {
    sites_.Serve(address, lines);
    ASSERT_TRUE(sites_.Fetch(address)) << address;
  }
  ASSERT_TRUE(sites_.Fetch(c.sentTo)) << c.sentTo;
  const std::vector<test::CookieSites::Sent> sent = sites_.Requests();
  ASSERT_EQ(sent.size(), c.set.size() + 1);
  EXPECT_EQ(sent.back().address, sites_.Expand(c.sentTo));
  EXPECT_EQ(sent.back().cookie, c.expected);
  EXPECT_LE(sent.back().cookieLines, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CookieKindTest,
    testing::Values(
        // Secure, whatever value it is given: never set by a page over http, never sent to one.
        KindCase{"SecureWithValueOverHttp",
                 {{"http://shop.example.com/", {"a=1; Secure=aaaa", "b=2; Secure=", "c=3"}}},
                 "http://shop.example.com/",
                 "c=3"},
        KindCase{"SecureWithValueOverLoopback",
                 {{"{local}/", {"a=1; Secure=aaaa", "b=2; Secure= x"}}},
                 "{local}/pic",
                 "a=1; b=2"},
        KindCase{"KeptSecureNotOverHttp",
                 {},
                 "http://shop.example.com/",
                 "plain=2",
                 {"shop.example.com\tFALSE\t/\tTRUE\t0\tsafe\t1",
                  "shop.example.com\tFALSE\t/\tFALSE\t0\tplain\t2"}},
        // Several Domain attributes: the last one with a value decides.
        KindCase{
            "LastDomainWins",
            {{"http://www.example.com/",
              {"a=1; Domain=example.org; Domain=example.com",
               "b=2; Domain=example.com; Domain=example.org", "c=3; Domain=example.com; Domain="}}},
            "http://img.example.com/",
            "a=1; c=3"},
        KindCase{"LastDomainOfTheHostOnly",
                 {{"http://www.example.com/", {"a=1; Domain=example.com; Domain=www.example.com"}}},
                 "http://img.example.com/",
                 ""},
        // A path that ends in "/" is kept as it is.
        KindCase{"TrailingSlashDoesNotMatchWithout",
                 {{"http://www.example.com/", {"a=1; Path=/foo/"}}},
                 "http://www.example.com/foo",
                 ""},
        KindCase{"TrailingSlashMatchesBelow",
                 {{"http://www.example.com/", {"a=1; Path=/foo/"}}},
                 "http://www.example.com/foo/bar",
                 "a=1"},
        KindCase{"OneNameTwoPaths",
                 {{"http://www.example.com/", {"a=1; Path=/foo", "a=2; Path=/foo/"}}},
                 "http://www.example.com/foo/bar",
                 "a=2; a=1"},
        KindCase{"OneNameTwoPathsWithoutSlash",
                 {{"http://www.example.com/", {"a=1; Path=/foo", "a=2; Path=/foo/"}}},
                 "http://www.example.com/foo",
                 "a=1"},
        // Tabs are white space around names, values and attributes.
        KindCase{"TabsAroundTheName",
                 {{"http://www.example.com/",
                   {"\ta\t=\t1\t;\tPath\t=\t/\t", "\tb\t=2", "c\t=3;\tSecure"}}},
                 "http://www.example.com/x",
                 "a=1; b=2"},
        // Longer paths first, then the earlier created, whatever the names and domains.
        KindCase{"LongerPathsFirstThenEarlier",
                 {{"http://www.example.com/dir/page",
                   {"z=1", "a=2; Path=/dir/sub", "m=3; Domain=example.com; Path=/", "b=4; Path=/"}},
                  {"http://www.example.com/", {"y=5; Path=/dir"}}},
                 "http://www.example.com/dir/sub/pic",
                 "a=2; z=1; y=5; m=3; b=4"},
        KindCase{"ReplacedKeepsItsPlace",
                 {{"http://www.example.com/", {"a=1", "b=2", "c=3"}},
                  {"http://www.example.com/", {"b=4; Max-Age=60", "a=; Max-Age=0"}}},
                 "http://www.example.com/",
                 "b=4; c=3"},
        // No cookie for a public suffix, of the list's ICANN part or its private part.
        KindCase{
            "PublicSuffixRefused",
            {{"http://www.example.co.uk/", {"a=1; Domain=co.uk", "b=2; Domain=example.co.uk"}}},
            "http://img.example.co.uk/",
            "b=2"},
        KindCase{"PublicSuffixGoesToNoOtherSite",
                 {{"http://www.example.co.uk/", {"a=1; Domain=co.uk"}}},
                 "http://www.other.co.uk/",
                 ""},
        KindCase{"PrivateSuffixRefused",
                 {{"http://me.github.io/", {"a=1; Domain=github.io", "b=2"}}},
                 "http://you.github.io/",
                 ""},
        KindCase{"PublicSuffixOfItsOwnHost",
                 {{"http://co.uk/", {"a=1; Domain=co.uk"}}},
                 "http://co.uk/",
                 "a=1"},
        KindCase{
            "PublicSuffixOfAFileIsItsHostsOnly",
            {},
            "http://www.example.co.uk/",
            "site=2",
            {".co.uk\tTRUE\t/\tFALSE\t0\tuk\t1", ".example.co.uk\tTRUE\t/\tFALSE\t0\tsite\t2"}},
        KindCase{"PublicSuffixOfAFileGoesToItsHost",
                 {},
                 "http://co.uk/",
                 "uk=1",
                 {".co.uk\tTRUE\t/\tFALSE\t0\tuk\t1"}},
        // The __Secure- and __Host- prefixes.
        KindCase{"PrefixesOverLoopback",
                 {{"{ip}/dir/",
                   {"__Secure-a=1; Secure", "__Secure-b=2", "__Host-c=3; Secure; Path=/",
                    "__Host-d=4; Secure; Path=/; Domain=127.0.0.1", "__Host-e=5; Secure",
                    "__host-f=6; Path=/", "__SECURE-g=7; Secure; Path=/"}}},
                 "{ip}/dir/pic",
                 "__Secure-a=1; __Host-c=3; __SECURE-g=7"},
        KindCase{"PrefixesOverHttp",
                 {{"http://shop.example.com/",
                   {"__Secure-a=1; Secure", "__Host-b=2; Secure; Path=/", "__Secure-c=3", "d=4"}}},
                 "http://shop.example.com/",
                 "d=4"}),
    [](const testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

// A redirect chain across sites: every address is asked once, with the cookies it has by then,
// those the earlier hops set included.
TEST(CookieRedirectTest, EveryHopIsAskedOnceWithItsOwnCookies) {
  test::CookieSites sites;
  ASSERT_TRUE(sites.Session().Cookies().AddLine("a.example.com\tFALSE\t/\tFALSE\t0\tkept\t0"));
  sites.Serve("http://a.example.com/start", {{"a1=1"}, 302, "http://b.example.com/next"});
  sites.Serve("http://b.example.com/next", {{"b1=2; Domain=example.com", "b2=3"}, 301, "/again"});
  sites.Serve("http://b.example.com/again", {{}, 303, "http://a.example.com/end?x=1"});
  sites.Serve("http://a.example.com/end?x=1", std::vector<std::string>{"a2=4"});
  ASSERT_TRUE(sites.Fetch("http://a.example.com/start"));

  const std::vector<test::CookieSites::Sent> sent = sites.Requests();
  ASSERT_EQ(sent.size(), 4u);
  const std::pair<const char*, const char*> hops[] = {
      {"http://a.example.com/start", "kept=0"},
      {"http://b.example.com/next", ""},
      {"http://b.example.com/again", "b1=2; b2=3"},
      {"http://a.example.com/end?x=1", "kept=0; a1=1; b1=2"},
  };
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].address, hops[i].first) << i;
    EXPECT_EQ(sent[i].cookie, hops[i].second) << i;
    EXPECT_EQ(sites.Count(hops[i].first), 1u) << i;
  }
  ASSERT_TRUE(sites.Fetch("http://a.example.com/end?x=1"));
  EXPECT_EQ(sites.LastCookie(), "kept=0; a1=1; b1=2; a2=4");
}

}  // namespace
}  // namespace tarnwick
