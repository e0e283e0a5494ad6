/*
 * Checks the cookie store through its public calls: reading and writing cookies.txt lines, reading
 * addresses, choosing the cookies of a request, taking cookies from responses, and loading and
 * saving whole files within the limits. Tables pair an input with the result expected, and the
 * store is judged by what Cookies, Lines, CookieHeaderFor and the saved file show. Order counts as
 * much as content: Cookies gives the oldest first, while a file has the newest first. The fixture
 * gives each of its tests an empty store and a directory of its own.
 */
#include "net/cookie_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>

#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::TempDir;

// The same moment is spelled out as 4102444800 in cookies.txt lines below and as a date in an
// Expires attribute, so a change here has to be made there too.
constexpr int64_t kFarFuture = 4102444800;  // 2100-01-01

TEST(NetscapeLine, ParsesAndWritesTheSevenFields) {
  Cookie cookie;
  ASSERT_TRUE(
      ParseNetscapeLine("#HttpOnly_.Example.com\tTRUE\t/a\tTRUE\t4102444800\tsid\tv=1", cookie));
  // The domain is held in lower case and without its dot. That it had one lives on in
  // includeSubdomains, from which ToNetscapeLine writes the dot again; the "#HttpOnly_" prefix
  // comes back from httpOnly in the same way.
  EXPECT_EQ(cookie.domain, "example.com");
  EXPECT_TRUE(cookie.includeSubdomains);
  EXPECT_EQ(cookie.path, "/a");
  EXPECT_TRUE(cookie.secure);
  EXPECT_TRUE(cookie.httpOnly);
  EXPECT_EQ(cookie.expires, kFarFuture);
  EXPECT_EQ(cookie.name, "sid");
  EXPECT_EQ(cookie.value, "v=1");
  EXPECT_EQ(ToNetscapeLine(cookie), "#HttpOnly_.example.com\tTRUE\t/a\tTRUE\t4102444800\tsid\tv=1");

  // Only six fields: the tab before an empty value may be missing, and the line end is not part of
  // the name. The cookie still holds the first line's values, so the checks below also show that
  // they are overwritten.
  ASSERT_TRUE(ParseNetscapeLine("host\tFALSE\t/\tFALSE\t0\tempty\r\n", cookie));
  EXPECT_EQ(cookie.value, "");
  EXPECT_FALSE(cookie.includeSubdomains);
  EXPECT_EQ(cookie.expires, 0);

  // In order: an empty line, a comment, five fields, an expiry that is no number, an empty domain,
  // a path that does not start with "/", and eight fields.
  for (const char* bad :
       {"", "# comment", "host\tFALSE\t/\tFALSE\t0", "host\tFALSE\t/\tFALSE\tx\tn\tv",
        "\tFALSE\t/\tFALSE\t0\tn\tv", "host\tFALSE\tnoslash\tFALSE\t0\tn\tv",
        "host\tFALSE\t/\tFALSE\t0\tn\tv\tmore"}) {
    EXPECT_FALSE(ParseNetscapeLine(bad, cookie)) << bad;
  }
}

// Only domains a host can have: one leading dot marks a domain cookie; "..x.com" or a "#" (which
// would turn the saved line into a comment) match no host.
TEST(NetscapeLine, TakesHostDomainsOnly) {
  Cookie cookie;
  // The subdomain field is TRUE throughout, also for addresses and names without a dot, so the
  // domain text alone decides. The last entry shows that "#HttpOnly_" is taken off before the rest
  // is judged.
  for (const char* good : {".x.com", "x.com", "X.Com", "127.0.0.1", "[::1]", "my_host",
                           "xn--bcher-kva.example", "b\u00FCcher.example", "#HttpOnly_.x.com"}) {
    EXPECT_TRUE(ParseNetscapeLine(std::string(good) + "\tTRUE\t/\tFALSE\t0\tn\tv", cookie)) << good;
  }
  // The prefix does not hide a bad domain: "#HttpOnly_#x.com" leaves "#x.com" and
  // "#HttpOnly_..x.com" leaves "..x.com", both refused as they are without it.
  for (const char* bad : {".", "..x.com", ".#x.com", "#HttpOnly_#x.com", "#HttpOnly_..x.com",
                          "x.com/a", "x.com?", "x.com#", "us@x.com", "x .com"}) {
    EXPECT_FALSE(ParseNetscapeLine(std::string(bad) + "\tTRUE\t/\tFALSE\t0\tn\tv", cookie)) << bad;
  }
}

// Addresses made of pieces, ordinary ones and those next to the edges of the plain addresses
// (schemes in other cases and of other kinds, hosts libcurl rewrites or refuses, user parts,
// ports, dot segments, escapes, bytes that may not stand in an address): wherever ParseCookieUrl
// reads one without libcurl it reads what libcurl reads, and it answers as libcurl does for all.
TEST(ParseCookieUrl, ReadsPlainAddressesAsLibcurlDoes) {
  const char* const schemes[] = {"http://",  "https://", "http://", "https://", "HTTP://",
                                 "Https://", "ftp://",   "http:",   "",         "http:///"};
  const char* const authorities[] = {
      "h",         "Host.Example",    "127.0.0.1", "cdn.example.com:8080",
      "localhost", "a.localhost",     "127.9.9.9", "h:80",
      "h:65535",   "h:65536",         "h:080",     "h:",
      "1.2.3",     "0x7f.0.0.1",      "u@h",       "u:p@h",
      "[::1]",     "[::1]:81",        "h.",        "-h",
      "例子.测试", "xn--fsq.example", "bad host",  "h%41",
      "",          "h_1.example",     "1.2.3.4.",  "h:1x"};
  const char* const segments[] = {"a",   "img", "1.jpg", ".",  "..", "...", "",
                                  "%2e", "%zz", "a b",   "中", "\\", "\"",  "{}",
                                  "[x]", "a:b", "~",     "@",  "\t", ";x=1"};
  const char* const tails[] = {"", "", "", "?", "?q", "?a/../b", "#", "#f", "?q#f", "#/./x"};
  // A fixed seed makes the same addresses on each run with the same standard library, so a
  // mismatch can be reproduced.
  std::mt19937 random(61);
  // Takes the array by reference, which keeps its length for std::size. Both bounds of the
  // distribution can come up, hence the - 1.
  const auto pick = [&random](const auto& pieces) {
    return pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
  };
  size_t read = 0;  // http and https addresses read (most of them without libcurl)
  size_t mismatches = 0;
  for (int i = 0; i < 40000; ++i) {
    std::string url = std::string(pick(schemes)) + pick(authorities);
    const int count = std::uniform_int_distribution<int>(0, 3)(random);
    for (int k = 0; k < count; ++k) {
      url += '/';
      url += pick(segments);
    }
    url += pick(tails);
    CookieUrl byLibrary;
    CookieUrl parsed;
    const bool libraryGood = ParseCookieUrlByLibrary(url, byLibrary);
    const bool good = ParseCookieUrl(url, parsed);
    // Leaves out schemes in capitals, ftp, and addresses with a space or tab, so the number stands
    // for ordinary web addresses that were really read.
    read +=
        good && url.starts_with("http") && url.find_first_of(" \t") == std::string::npos ? 1 : 0;
    // The parts are compared only when both readers took the address. When both refuse it they
    // agree, whatever they left in the results.
    if (good != libraryGood ||
        (good && (parsed.host != byLibrary.host || parsed.path != byLibrary.path ||
                  parsed.secure != byLibrary.secure))) {
      // Each mismatch is counted but only the first 20 are printed, so one broken rule does not
      // flood the log; the check after the loop gives the full number.
      if (++mismatches <= 20) {
        ADD_FAILURE() << url << ": libcurl " << libraryGood << " " << byLibrary.host << " "
                      << byLibrary.path << " " << byLibrary.secure << ", read " << good << " "
                      << parsed.host << " " << parsed.path << " " << parsed.secure;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // Guards the comparison itself: two readers that refuse nearly everything would agree as well,
  // and the test would prove nothing.
  EXPECT_GT(read, 10000u);
}

// Query and fragment go first, then the path is cut at its last "/": "/a/b/c?q=/x/y" gives "/a/b",
// and "/a//b" gives "/a/" because only the last slash is cut. When nothing is left, as for "/a",
// or the address cannot be read, the result is "/".
TEST(DefaultCookiePath, IsTheDirectoryOfTheAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h", "/"},          {"http://h/", "/"},         {"http://h:81/a", "/"},
      {"http://h/a/", "/a"},      {"http://h/a/b/c", "/a/b"}, {"http://h/a/b/c?q=/x/y", "/a/b"},
      {"http://h/a/b#f/g", "/a"}, {"http://h?q=/a/b", "/"},   {"not an address", "/"},
      {"https://h/a//b", "/a/"}};
  for (const auto& [url, path] : cases) {
    EXPECT_EQ(DefaultCookiePath(url), path) << url;
  }
}

// GoogleTest builds a new fixture for each test, so neither cookies nor files carry over from one
// to the next.
class CookieStoreTest : public testing::Test {
 protected:
  // expires is in seconds since 1970. 0 makes a session cookie, which has no end date and is kept;
  // 1 is a moment long past, which makes Add remove the cookie of that name.
  static Cookie Make(std::string name, std::string value, int64_t expires = kFarFuture) {
    Cookie cookie;
    cookie.domain = "example.com";
    cookie.name = std::move(name);
    cookie.value = std::move(value);
    cookie.expires = expires;
    return cookie;
  }
  CookieStore store_;
  TempDir dir_;
};

TEST_F(CookieStoreTest, AddReplacesAndExpiredRemoves) {
  store_.Add(Make("a", "1"));
  store_.Add(Make("a", "2"));
  // An expiry of 0 is not a date in the past, so this one is stored, unlike the cookie with expiry
  // 1 below.
  store_.Add(Make("b", "1", 0));
  EXPECT_EQ(store_.Cookies().size(), 2u);
  EXPECT_EQ(store_.Cookies()[0].value, "2");
  store_.Add(Make("a", "", 1));  // expired: removes a
  ASSERT_EQ(store_.Cookies().size(), 1u);
  EXPECT_EQ(store_.Cookies()[0].name, "b");
  // The file has one cookie per line, so a line break in a value would tear the saved line in two.
  // Add leaves such a cookie out, and the count stays at 1.
  Cookie broken = Make("c", "line\nbreak");
  store_.Add(broken);
  EXPECT_EQ(store_.Cookies().size(), 1u);
}

// Comparing the names as a list checks in one step which cookies are there and in what order.
std::vector<std::string> Names(const std::vector<Cookie>& cookies) {
  std::vector<std::string> names;
  for (const Cookie& cookie : cookies) {
    names.push_back(cookie.name);
  }
  return names;
}

TEST_F(CookieStoreTest, CookiesComeInCreationOrderAndReplacingKeepsThePlace) {
  // Neither rising nor falling, so a store that sorted by name would fail here.
  for (const char* name : {"z", "b", "y", "a"}) {
    store_.Add(Make(name, "1"));
  }
  store_.Add(Make("b", "2"));      // replaced: keeps its place
  store_.Add(Make("y", "", 1));    // removed ...
  store_.Add(Make("y", "again"));  // ... and created anew: the newest
  EXPECT_EQ(Names(store_.Cookies()), (std::vector<std::string>{"z", "b", "a", "y"}));
  EXPECT_EQ(store_.Cookies()[1].value, "2");
}

// A host gets its own cookies and those of the domains above it that include subdomains, in
// creation order; a name that only ends in the same letters is another host.
TEST_F(CookieStoreTest, HeaderHoldsTheCookiesThatMayGoToTheHost) {
  const struct {
    const char* domain;
    bool subdomains;
    const char* name;
  } kept[] = {{"a.example.com", false, "own"},
              {"example.com", true, "parent"},
              {"example.com", false, "parentOnly"},
              {"b.example.com", false, "sibling"},
              {"badexample.com", true, "lookalike"},
              {"x.a.example.com", true, "below"},
              {"com", false, "suffix"}};
  // Each name is used once, so the headers below show by name which domain rule let a cookie
  // through.
  for (const auto& k : kept) {
    Cookie cookie = Make(k.name, "1");
    cookie.domain = k.domain;
    cookie.includeSubdomains = k.subdomains;
    store_.Add(cookie);
  }
  store_.Add(Make("gone", "1", 1));  // expired: never sent
  // x.a.example.com gets parent and below but not own, which stays with a.example.com alone.
  // xexample.com ends in "example.com" without a dot before it, and example.com.evil.org merely
  // starts with it, so neither gets anything.
  const std::pair<const char*, const char*> cases[] = {
      {"a.example.com", "own=1; parent=1"},
      {"A.Example.COM", "own=1; parent=1"},
      {"example.com", "parent=1; parentOnly=1"},
      {"x.a.example.com", "parent=1; below=1"},
      {"y.x.a.example.com", "parent=1; below=1"},
      {"xexample.com", ""},
      {"com", "suffix=1"},
      {"example.com.evil.org", ""},
  };
  for (const auto& [host, header] : cases) {
    EXPECT_EQ(store_.CookieHeaderFor("http://" + std::string(host) + "/"), header) << host;
  }
}

// Which cookies go with a request and in which order (RFC 6265 section 5.4): the path matches
// at a "/", longer paths go first, then the earlier created; Secure ones only over a secure
// connection (https, or loopback as browsers count it); a cookie without a name gives its value.
TEST_F(CookieStoreTest, HeaderFollowsPathsOrderAndSecurity) {
  // Expiry 0 keeps all of them as session cookies. In the nameless line the name field between the
  // two tabs is empty, and "nameless" is the value.
  const char* const lines[] = {
      "h.test\tFALSE\t/\tFALSE\t0\troot\t1",       "h.test\tFALSE\t/foo\tFALSE\t0\tfoo\t2",
      "h.test\tFALSE\t/foo/\tFALSE\t0\tfoo\t3",  // same name, another path: a cookie of its own
      "h.test\tFALSE\t/foo/bar\tFALSE\t0\tbar\t4", "h.test\tFALSE\t/\tTRUE\t0\tsafe\t5",
      ".h.test\tTRUE\t/\tFALSE\t0\tearly\t6",  // created before late: sent before it
      "h.test\tFALSE\t/\tFALSE\t0\t\tnameless",    "localhost\tFALSE\t/\tTRUE\t0\tlocal\t7",
      "127.0.0.1\tFALSE\t/\tTRUE\t0\tloop\t8",
  };
  // A line that is refused ends the test here; otherwise it would show up as a missing cookie in
  // many of the headers below.
  for (const char* line : lines) {
    ASSERT_TRUE(store_.AddLine(line)) << line;
  }
  // For /foo/bar/x the matching paths are 8, 5, 4 and 1 characters long, which gives bar, the two
  // foo cookies, then root, early and nameless as they were created. /foobar does not match /foo
  // because a "b" follows it instead of a "/". /foo/../x is resolved to /x before matching, and
  // paths, unlike hosts, keep their case.
  const std::pair<const char*, const char*> cases[] = {
      {"http://h.test/", "root=1; early=6; nameless"},
      {"https://h.test/", "root=1; safe=5; early=6; nameless"},
      {"http://h.test/foo", "foo=2; root=1; early=6; nameless"},
      {"http://h.test/foo/", "foo=3; foo=2; root=1; early=6; nameless"},
      {"http://h.test/foo/bar/x?q=/a", "bar=4; foo=3; foo=2; root=1; early=6; nameless"},
      {"http://h.test/foobar", "root=1; early=6; nameless"},
      {"http://h.test/foo/../x", "root=1; early=6; nameless"},
      {"http://h.test/FOO", "root=1; early=6; nameless"},
      {"http://localhost:8080/", "local=7"},
      {"http://127.0.0.1/", "loop=8"},
      {"ftp://h.test/", ""},
      {"not an address", ""},
  };
  for (const auto& [url, header] : cases) {
    EXPECT_EQ(store_.CookieHeaderFor(std::string_view(url)), header) << url;
  }
}

// One response header and what the store should make of it. The members are plain pointers to
// literals, so a case can be copied freely.
struct ResponseCase {
  const char* name;
  const char* url;
  const char* setCookie;
  // The cookie kept, as its cookies.txt line; "" when the header is ignored.
  const char* kept;
};

// GoogleTest finds this through the argument's type, so it has to stay in the namespace of
// ResponseCase. Without it a failing case would be printed as the bytes of its pointers.
void PrintTo(const ResponseCase& c, std::ostream* out) {
  *out << c.name;
}

class AddFromResponseTest : public testing::TestWithParam<ResponseCase> {};

// Where a cookie of a response belongs, and which the store refuses.
TEST_P(AddFromResponseTest, KeepsTheCookieWhereItBelongs) {
  const ResponseCase& c = GetParam();
  // A store for each case: a cookie left by another one could be replaced or could block the new
  // one.
  CookieStore store;
  const bool taken = store.AddFromResponse(std::string_view(c.url), c.setCookie);
  // Compared as file lines, so that domain, subdomain flag, path, Secure, HttpOnly and expiry are
  // all checked at once.
  const std::vector<std::string> lines = store.Lines();
  if (std::string_view(c.kept).empty()) {
    EXPECT_FALSE(taken);
    // The streamed part is evaluated only when the check fails, and then there is a first line to
    // show.
    EXPECT_TRUE(lines.empty()) << lines.front();
  } else {
    EXPECT_TRUE(taken);
    EXPECT_EQ(lines, std::vector<std::string>{c.kept});
  }
}

// Without Domain the cookie stays with its host (FALSE); with one that covers the host it gets a
// dot and TRUE. A public suffix is refused unless it is the host itself, as for co.uk, and then
// the cookie is host-only. Of several Domain attributes the last that is not empty counts, even if
// that means refusal. "__Secure-" names need Secure, "__Host-" names also Path=/ and no Domain, in
// any letter case. Tabs around name and value are trimmed, but one inside would split the field of
// a saved line.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddFromResponseTest,
    testing::Values(
        ResponseCase{"HostOnly", "http://www.example.com/a/b/page", "n=v",
                     "www.example.com\tFALSE\t/a/b\tFALSE\t0\tn\tv"},
        ResponseCase{"DomainAbove", "http://www.example.com/", "n=v; Domain=.Example.COM",
                     ".example.com\tTRUE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"DomainOfTheHost", "http://www.example.com/", "n=v; Domain=www.example.com",
                     ".www.example.com\tTRUE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"DomainBelow", "http://www.example.com/", "n=v; Domain=a.www.example.com", ""},
        ResponseCase{"DomainElsewhere", "http://www.example.com/", "n=v; Domain=example.org", ""},
        ResponseCase{"DomainLookalike", "http://www.badexample.com/", "n=v; Domain=example.com",
                     ""},
        ResponseCase{"LastDomainWins", "http://www.example.com/",
                     "n=v; Domain=example.org; Domain=example.com",
                     ".example.com\tTRUE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"LastDomainRefuses", "http://www.example.com/",
                     "n=v; Domain=example.com; Domain=example.org", ""},
        ResponseCase{"EmptyDomainIsIgnored", "http://www.example.com/",
                     "n=v; Domain=example.com; Domain=", ".example.com\tTRUE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"PublicSuffix", "http://www.example.com/", "n=v; Domain=com", ""},
        ResponseCase{"PublicSuffixOfTwoLabels", "http://www.example.co.uk/", "n=v; Domain=co.uk",
                     ""},
        ResponseCase{"BelowPublicSuffix", "http://www.example.co.uk/", "n=v; Domain=example.co.uk",
                     ".example.co.uk\tTRUE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"PrivateSuffix", "http://user.github.io/", "n=v; Domain=github.io", ""},
        ResponseCase{"PublicSuffixOfItsOwnHost", "http://co.uk/", "n=v; Domain=co.uk",
                     "co.uk\tFALSE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"SingleLabelBelowLocalhost", "http://app.localhost/", "n=v; Domain=localhost",
                     ""},
        ResponseCase{"AddressDomain", "http://127.0.0.1/", "n=v; Domain=127.0.0.1",
                     "127.0.0.1\tFALSE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"AddressSuffix", "http://127.0.0.1/", "n=v; Domain=0.0.1", ""},
        ResponseCase{"NonAsciiDomain", "http://www.example.com/", "n=v; Domain=ex\xC3\xA4mple.com",
                     ""},
        ResponseCase{"InternationalHost",
                     "http://b\xC3\xBC"
                     "cher.example/",
                     "n=v", "xn--bcher-kva.example\tFALSE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"PathWithSlash", "http://h.test/", "n=v; Path=/foo/",
                     "h.test\tFALSE\t/foo/\tFALSE\t0\tn\tv"},
        ResponseCase{"PathNotAbsolute", "http://h.test/a/b", "n=v; Path=foo",
                     "h.test\tFALSE\t/a\tFALSE\t0\tn\tv"},
        ResponseCase{"SecureOverHttps", "https://h.test/", "n=v; Secure=aaaa",
                     "h.test\tFALSE\t/\tTRUE\t0\tn\tv"},
        ResponseCase{"SecureOverLoopback", "http://localhost:8080/", "n=v; Secure",
                     "localhost\tFALSE\t/\tTRUE\t0\tn\tv"},
        ResponseCase{"SecureOverHttp", "http://h.test/", "n=v; Secure", ""},
        ResponseCase{"SecureWithValueOverHttp", "http://h.test/", "n=v; Secure=aaaa", ""},
        ResponseCase{"HttpOnly", "http://h.test/", "n=v; HttpOnly; SameSite=Lax",
                     "#HttpOnly_h.test\tFALSE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"SecurePrefix", "https://h.test/", "__Secure-n=v; Secure; Domain=h.test",
                     ".h.test\tTRUE\t/\tTRUE\t0\t__Secure-n\tv"},
        ResponseCase{"SecurePrefixWithoutSecure", "https://h.test/", "__Secure-n=v", ""},
        ResponseCase{"SecurePrefixAnyCase", "https://h.test/", "__SECURE-n=v", ""},
        ResponseCase{"HostPrefix", "https://h.test/a/b", "__Host-n=v; Secure; Path=/",
                     "h.test\tFALSE\t/\tTRUE\t0\t__Host-n\tv"},
        ResponseCase{"HostPrefixWithDomain", "https://h.test/",
                     "__Host-n=v; Secure; Path=/; Domain=h.test", ""},
        ResponseCase{"HostPrefixWithoutPath", "https://h.test/", "__Host-n=v; Secure", ""},
        ResponseCase{"HostPrefixWithAnotherPath", "https://h.test/", "__Host-n=v; Secure; Path=/a",
                     ""},
        ResponseCase{"HostPrefixWithoutSecure", "https://h.test/", "__host-n=v; Path=/", ""},
        ResponseCase{"TabInTheValue", "http://h.test/", "n=a\tb", ""},
        ResponseCase{"TabsAroundTheName", "http://h.test/", "\tn\t=\tv\t",
                     "h.test\tFALSE\t/\tFALSE\t0\tn\tv"},
        ResponseCase{"NoEquals", "http://h.test/", "n", ""},
        ResponseCase{"NotAnAddress", "h.test/", "n=v", ""}),
    [](const testing::TestParamInfo<ResponseCase>& param) {
      // Becomes part of the test's name, so it may hold only letters, digits and underscores and
      // has to differ from case to case.
      return std::string(param.param.name);
    });

TEST_F(CookieStoreTest, ResponsesKeepSameSiteAndExpiry) {
  // Each of the three headers covers one kind of expiry (Max-Age, none, Expires) and another
  // SameSite value. "none" in lower case is understood; the unknown "x" leaves the attribute unset
  // but does not cost the cookie.
  ASSERT_TRUE(store_.AddFromResponse("https://h.test/", "a=1; SameSite=Strict; Max-Age=60"));
  ASSERT_TRUE(store_.AddFromResponse("https://h.test/", "b=1; samesite=none; Secure"));
  ASSERT_TRUE(store_.AddFromResponse("https://h.test/",
                                     "c=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT; SameSite=x"));
  const std::vector<Cookie> cookies = store_.Cookies();
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].sameSite, SameSite::kStrict);
  EXPECT_EQ(cookies[1].sameSite, SameSite::kNone);
  EXPECT_EQ(cookies[2].sameSite, SameSite::kUnset);
  // Max-Age counts from the moment of the call, so the exact second cannot be named here; Expires
  // gives a fixed date that can.
  EXPECT_GT(cookies[0].expires, 0);
  EXPECT_EQ(cookies[1].expires, 0);
  EXPECT_EQ(cookies[2].expires, kFarFuture);
  // An expired one removes the cookie it names; one that names none is taken too.
  EXPECT_TRUE(store_.AddFromResponse("https://h.test/", "a=; Max-Age=0"));
  // No cookie z exists, so nothing is removed and nothing stored, yet the answer is still true:
  // the header was understood and was not refused.
  EXPECT_TRUE(
      store_.AddFromResponse("https://h.test/", "z=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"));
  EXPECT_EQ(Names(store_.Cookies()), (std::vector<std::string>{"b", "c"}));
  // Replaced, a cookie keeps its place among those of its path length.
  ASSERT_TRUE(store_.AddFromResponse("https://h.test/", "b=2"));
  EXPECT_EQ(store_.CookieHeaderFor("https://h.test/"), "b=2; c=1");
}

// A page over plain http cannot replace or shadow a Secure cookie of its name (RFC 6265bis);
// over a secure connection it can.
TEST_F(CookieStoreTest, InsecurePagesLeaveSecureCookiesAlone) {
  ASSERT_TRUE(
      store_.AddFromResponse("https://www.example.com/", "sid=1; Secure; Domain=example.com"));
  // The Secure cookie covers example.com and the hosts below it, so it reaches all three. Both
  // ways in are tried: a host-only sid that would stand beside it, and one with the same domain
  // that would replace it.
  for (const char* url :
       {"http://www.example.com/", "http://example.com/a", "http://x.example.com/"}) {
    EXPECT_FALSE(store_.AddFromResponse(std::string_view(url), "sid=2")) << url;
    EXPECT_FALSE(store_.AddFromResponse(std::string_view(url), "sid=2; Domain=example.com")) << url;
  }
  // Only the name sid within reach of that cookie is closed to plain http. Another name on the
  // same host is taken, and so is sid on example.org.
  EXPECT_TRUE(store_.AddFromResponse("http://www.example.com/", "other=2"));
  EXPECT_TRUE(store_.AddFromResponse("http://www.example.org/", "sid=3"));
  EXPECT_EQ(store_.CookieHeaderFor("https://www.example.com/"), "sid=1; other=2");
  EXPECT_TRUE(store_.AddFromResponse("https://www.example.com/", "sid=4"));
  EXPECT_EQ(store_.CookieHeaderFor("https://www.example.com/"), "sid=1; other=2; sid=4");
}

// A domain cookie of a public suffix in a cookies.txt would go to every site below it: it is
// taken, kept and saved as a cookie of that host only.
TEST_F(CookieStoreTest, PublicSuffixCookiesOfAFileAreTheirHostsOnly) {
  const std::filesystem::path file = dir_.path() / "cookies.txt";
  test::WriteFileBytes(file,
                       ".co.uk\tTRUE\t/\tFALSE\t0\tuk\t1\n"
                       ".com\tTRUE\t/\tFALSE\t0\tcom\t1\n"
                       ".github.io\tTRUE\t/\tFALSE\t0\tio\t1\n"
                       ".example.com\tTRUE\t/\tFALSE\t0\tsite\t1\n");
  // All four lines count as loaded: the three with a public suffix are narrowed to their host, not
  // refused.
  ASSERT_EQ(store_.Load(FromUtf8(file.string())).cookies, 4u);
  EXPECT_EQ(store_.CookieHeaderFor("http://www.example.co.uk/"), "");
  EXPECT_EQ(store_.CookieHeaderFor("http://co.uk/"), "uk=1");
  EXPECT_EQ(store_.CookieHeaderFor("http://www.example.com/"), "site=1");
  EXPECT_EQ(store_.CookieHeaderFor("http://user.github.io/"), "");
  EXPECT_EQ(store_.CookieHeaderFor("http://github.io/"), "io=1");
  store_.Add(Make("more", "1"));
  ASSERT_TRUE(store_.Save(FromUtf8(file.string())).written);
  const std::string text = test::ReadFileBytes(file);
  // The line break in front ties the match to the start of a line, so the dot has to be gone, and
  // the flag has turned to FALSE. The cookie of example.com, which is no public suffix, keeps
  // both.
  EXPECT_THAT(text, testing::HasSubstr("\nco.uk\tFALSE\t/\tFALSE\t0\tuk\t1\n"));
  EXPECT_THAT(text, testing::HasSubstr("\n.example.com\tTRUE\t/\tFALSE\t0\tsite\t1\n"));
}

TEST_F(CookieStoreTest, SaveAndLoadRoundTripPrivately) {
  Cookie session = Make("session", "s", 0);
  // Sets the flags and a path other than "/", so a field lost in writing or reading shows up when
  // the lines are compared at the end.
  Cookie domainWide = Make("wide", "w");
  domainWide.includeSubdomains = true;
  domainWide.secure = true;
  domainWide.httpOnly = true;
  domainWide.path = "/members";
  store_.Add(session);
  store_.Add(domainWide);
  const std::filesystem::path file = dir_.path() / "cookies.txt";
  // The file is there before the save and readable by others, so the mode check below shows that
  // saving narrows the permissions of an existing file instead of keeping them.
  test::WriteFileBytes(file, "# Netscape HTTP Cookie File\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::others_read);
  const CookieFileResult saved = store_.Save(FromUtf8(file.string()));
  ASSERT_EQ(saved.state, CookieFileResult::State::kDone) << ToUtf8(saved.reason);
  EXPECT_TRUE(saved.written);
  // The session cookie is counted too: it is written with expiry 0 and comes back on loading.
  EXPECT_EQ(saved.cookies, 2u);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask leaves the permission bits and drops the file type, which st_mode holds as well.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // One entry in the directory means that the save left nothing beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
  const std::string text = test::ReadFileBytes(file);
  EXPECT_TRUE(text.starts_with("# Netscape HTTP Cookie File\n")) << text;

  CookieStore loaded;
  const CookieFileResult read = loaded.Load(FromUtf8(file.string()));
  ASSERT_EQ(read.state, CookieFileResult::State::kDone) << ToUtf8(read.reason);
  EXPECT_EQ(read.cookies, 2u);
  // Lines holds every cookie as text in order, so this compares the fields as well as the
  // sequence.
  EXPECT_EQ(loaded.Lines(), store_.Lines());
}

// Loading a file, saving it and loading that again gives the same store: same cookies, same
// order, and the second save writes the same bytes.
TEST_F(CookieStoreTest, ASavedFileLoadsBackToTheSameStore) {
  const std::filesystem::path first = dir_.path() / "first.txt";
  // Mixes lines that are taken with two that are not (the domains "..x.com" and "#x.com"), along
  // with an empty value, spaces in name and value, a lower-case "false" and one cookie given
  // twice.
  test::WriteFileBytes(first,
                       "# a file written by hand\n"
                       "new.example\tFALSE\t/\tFALSE\t0\tnewest\t1\n"
                       ".x.com\tTRUE\t/a\tTRUE\t4102444800\twide\tw\n"
                       "..x.com\tFALSE\t/\tFALSE\t0\ttwodots\t1\n"
                       "#HttpOnly_#x.com\tFALSE\t/\tFALSE\t0\thash\t1\n"
                       "#HttpOnly_Y.com\tFALSE\t/\tFALSE\t0\tonly\t\n"
                       "dup.example\tFALSE\t/\tFALSE\t0\tdup\tfirst\n"
                       "y.com\tfalse\t/\tTRUE\t0\tname with space\tv a l\n"
                       "dup.example\tFALSE\t/\tFALSE\t0\tdup\tlast\n"
                       "old.example\tFALSE\t/\tFALSE\t0\toldest\t1\n");
  ASSERT_TRUE(store_.Load(FromUtf8(first.string())).Ok());
  // The file has its newest cookie first, so the list is the file read backwards. The two dup
  // lines make one cookie: it has the place of the first line, between "name with space" and
  // "only", and the value of the last.
  EXPECT_EQ(Names(store_.Cookies()), (std::vector<std::string>{"oldest", "name with space", "dup",
                                                               "only", "wide", "newest"}));
  EXPECT_EQ(store_.Cookies()[2].value, "last");

  // Cookies added in code go through the same rules: no domain that would not load back.
  Cookie hash = Make("hash", "1");
  hash.domain = "#x.com";
  // Written out, this domain would start a comment line, and the cookie would be lost on the next
  // load. The comparison of both stores further down fails if Add keeps it, or the one with two
  // dots.
  store_.Add(hash);
  Cookie dots = Make("dots", "1");
  dots.domain = "..x.com";
  store_.Add(dots);
  Cookie dot = Make("dot", "1");
  dot.domain = ".Z.com";  // the leading dot of a domain cookie
  store_.Add(dot);
  // The newest cookie is at the back, with its domain in lower case and without the dot.
  ASSERT_EQ(store_.Cookies().back().domain, "z.com");

  const std::filesystem::path second = dir_.path() / "second.txt";
  ASSERT_TRUE(store_.Save(FromUtf8(second.string())).written);
  CookieStore loaded;
  ASSERT_TRUE(loaded.Load(FromUtf8(second.string())).Ok());
  EXPECT_EQ(loaded.Lines(), store_.Lines());
  const std::filesystem::path third = dir_.path() / "third.txt";
  ASSERT_TRUE(loaded.Save(FromUtf8(third.string())).written);
  // The third file is compared with the second, not with the first, whose comment, refused lines
  // and repeated cookie do not come back in a saved file.
  EXPECT_EQ(test::ReadFileBytes(third), test::ReadFileBytes(second));
}

TEST_F(CookieStoreTest, LoadSkipsExpiredAndSaveFailuresKeepTheOldFile) {
  const std::filesystem::path file = dir_.path() / "cookies.txt";
  // Line ends are CR LF here, and expiry 100 lies a few minutes after the start of 1970, so that
  // cookie has long expired.
  test::WriteFileBytes(file,
                       "# Netscape HTTP Cookie File\r\n\r\ngarbage line\r\n"
                       "example.com\tFALSE\t/\tFALSE\t100\texpired\tx\r\n"
                       "example.com\tFALSE\t/\tFALSE\t0\tgood\ty\r\n");
  const CookieFileResult read = store_.Load(FromUtf8(file.string()));
  ASSERT_EQ(read.state, CookieFileResult::State::kDone);
  // Only "garbage line" counts as unread. The comment, the empty line and the expired cookie are
  // passed over without being reported.
  EXPECT_EQ(read.unreadLines, 1u);
  ASSERT_EQ(store_.Cookies().size(), 1u);
  // Exactly "y": the carriage return at the end of the line has not become part of the value.
  EXPECT_EQ(store_.Cookies()[0].value, "y");

  // A file that is not there has a state of its own, apart from kFailed, so a caller can tell a
  // first start from a read error.
  EXPECT_EQ(store_.Load(FromUtf8((dir_.path() / "missing.txt").string())).state,
            CookieFileResult::State::kMissing);
  store_.Add(Make("more", "1"));
  // The first target lies in a folder that does not exist and fails with the system's own text.
  // The second is a directory, which the store reports as not being a regular file.
  const struct {
    std::filesystem::path path;
    std::string reason;
  } failures[] = {
      {dir_.path() / "no-folder" / "c.txt", "No such file or directory"},
      {dir_.path() / "taken", "不是普通文件"},
  };
  std::filesystem::create_directory(dir_.path() / "taken");
  for (const auto& f : failures) {
    const CookieFileResult saved = store_.Save(FromUtf8(f.path.string()));
    EXPECT_EQ(saved.state, CookieFileResult::State::kFailed) << f.path;
    EXPECT_EQ(ToUtf8(saved.reason), f.reason) << f.path;
  }
  // The directory in the way is still a directory, so the failed save did not replace it.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "taken"));
  // The two entries are cookies.txt and taken: no failed save left a partly written file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(CookieSite, IsTheRegistrableDomain) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.com", "example.com"},
      {"a.b.example.com", "example.com"},
      {"www.Example.CO.UK", "example.co.uk"},
      {"user.github.io", "user.github.io"},  // a private suffix of the list
      {"co.uk", "co.uk"},                    // a public suffix: no site above it
      {"localhost", "localhost"},
      {"127.0.0.1", "127.0.0.1"},
      {"[::1]", "[::1]"},
      {"b\u00FCcher.example", "b\u00FCcher.example"},
  };
  for (const auto& [domain, site] : cases) {
    EXPECT_EQ(CookieSite(domain), site) << domain;
  }
}

// The limits keep what browsers keep: at most 180 cookies of one site, the oldest of it going
// first, and 5000 in all, taken from the site with the most, so that a sign-in of another site
// stays, wherever its line is in the file. The drop is counted for the user.
TEST_F(CookieStoreTest, LimitsDropTheOldestOfTheFullestSite) {
  // A host-only session cookie as a line of a file; with expiry 0 no cookie is lost to its age, so
  // the limits alone explain what is missing.
  const auto line = [](const std::string& domain, const std::string& name) {
    return domain + "\tFALSE\t/\tFALSE\t0\t" + name + "\t1\n";
  };
  {
    std::string text;  // newest first: tracker.example's n0 is the newest
    // Even numbers go to tracker.example and odd ones to cdn.tracker.example, which are one site.
    // Its 300 cookies are therefore held to 180 together, where two separate hosts of 150 would
    // both fit.
    for (int i = 0; i < 300; ++i) {
      text += line(i % 2 == 0 ? "tracker.example" : "cdn.tracker.example", "n" + std::to_string(i));
    }
    text += line("login.example", "sid");  // the last line: the oldest cookie
    const std::filesystem::path file = dir_.path() / "one-site.txt";
    test::WriteFileBytes(file, text);
    CookieStore store;
    const CookieFileResult read = store.Load(FromUtf8(file.string()));
    // 180 of the tracker site and sid make 181; the other 120 of the 300 are reported as over the
    // limit.
    EXPECT_EQ(read.cookies, 181u);
    EXPECT_EQ(read.overLimit, 120u);
    const std::vector<std::string> names = Names(store.Cookies());
    EXPECT_EQ(names.front(), "sid");
    EXPECT_EQ(names.back(), "n0");
    // The border lies between these two: n0 to n179 are the 180 newest, and n180 is the first to
    // go.
    EXPECT_EQ(std::count(names.begin(), names.end(), "n179"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "n180"), 0);
  }
  {
    std::string text;
    // 40 sites with 130 cookies each stay below the limit of 180 for one site, so only the limit
    // for the whole store takes effect.
    for (int site = 0; site < 40; ++site) {
      for (int i = 0; i < 130; ++i) {
        text += line("s" + std::to_string(site) + ".example", "c" + std::to_string(i));
      }
    }
    text += line("login.example", "sid");
    const std::filesystem::path file = dir_.path() / "many-sites.txt";
    test::WriteFileBytes(file, text);
    CookieStore store;
    const CookieFileResult read = store.Load(FromUtf8(file.string()));
    EXPECT_EQ(read.cookies, CookieStore::kMaxCookies);
    // 5200 cookies and sid make 5201, so 201 have to go.
    EXPECT_EQ(read.overLimit, 40u * 130u + 1u - CookieStore::kMaxCookies);
    // sid is the oldest cookie of all and still stays, because its site has only this one and the
    // cookies are taken from the fullest sites.
    EXPECT_EQ(Names(store.Cookies()).front(), "sid");

    // A new cookie always stays: the oldest of the fullest site makes room.
    Cookie fresh = Make("fresh", "1");
    fresh.domain = "new.example";
    store.Add(fresh);
    // The store was full, so one cookie had to leave for the new one. The checks below show that
    // it was neither the new one nor sid, the oldest.
    EXPECT_EQ(store.Cookies().size(), CookieStore::kMaxCookies);
    EXPECT_EQ(Names(store.Cookies()).back(), "fresh");
    EXPECT_EQ(Names(store.Cookies()).front(), "sid");
  }
  // The 181st cookie of a site takes the place of that site's oldest.
  for (int i = 0; i <= 180; ++i) {
    // Makes c0 to c180, 181 cookies on two hosts of one site, this time through Add instead of
    // Load.
    Cookie cookie = Make("c" + std::to_string(i), "1");
    cookie.domain = i % 2 == 0 ? "a.example.com" : "example.com";
    store_.Add(cookie);
  }
  const std::vector<std::string> names = Names(store_.Cookies());
  ASSERT_EQ(names.size(), CookieStore::kMaxCookiesPerSite);
  // c0, the oldest, has made room for c180. It belonged to the same host as c180, but c1 at the
  // front shows that just one cookie went.
  EXPECT_EQ(names.front(), "c1");
  EXPECT_EQ(names.back(), "c180");
  // Saved, the drop is told.
  const CookieFileResult saved = store_.Save(FromUtf8((dir_.path() / "c.txt").string()));
  EXPECT_EQ(saved.cookies, CookieStore::kMaxCookiesPerSite);
  // The cookie was dropped by Add, before there was a file; the store remembers it and reports it
  // with the save.
  EXPECT_EQ(saved.overLimit, 1u);
}

}  // namespace
}  // namespace tarnwick
