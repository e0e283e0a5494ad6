// The cookie cases of the IETF http-state working group, in the project's own copy: each case's
// page on home.example.org:8888 answers with its Set-Cookie headers, and the next request (to
// /cookie-parser-result on the same site, or the address the case names) must carry exactly the
// expected Cookie header. Written from the rules of RFC 6265 sections 5.2 to 5.4: where the
// order of the expected cookies matters, it is the order of section 5.4. Every address goes
// through the loopback test server as a proxy, so the sites are over plain http.
//
// Two changes from the cases as they were published: the dates that have passed since (three of
// 2019 and one of 2017) are kept, and expected as what they now are, expired, each with a copy of
// the case with a date far ahead (".future"); and the date of 18 April 2027 is one of 2077, so
// that those cases do not turn into expired ones.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/net/cookie_sites.h"

namespace tarnwick {
namespace {

// There is no slash at the end because paths that begin with one are appended directly. The scheme
// is plain http, which is why a cookie marked Secure is expected not to come back. The domain
// cases write out this host and port, its siblings and its subdomains in full, so a change here
// must be made in those rows as well.
constexpr char kSite[] = "http://home.example.org:8888";

// The tables fill this aggregate by position, so a new field belongs at the end and needs a
// default, as sentTo has. That default lets a row stop after the expected header. The strings and
// vectors own their text, so a row can build a header at run time from kLong.
struct HttpStateCase {
  // Serves as the query of the page's address, as the text printed for a failure and, slightly
  // changed, as the name of the test. Hence it must be unique within its table and hold only
  // letters, digits, "_", "-" and ".", as other characters would reach GoogleTest unchanged and
  // are not accepted in a name.
  const char* id;
  // Each element is a header of its own, even an empty one. The first ";" ends the name and value,
  // quotes or not, so 0018 keeps z=y and reads "foo=bar, a=b" as an unknown attribute. The first
  // "=" divides name from value: in name0021 the first header has the name "a (with the quote) and
  // the value b"=bar, so the second header has the same name and replaces it.
  std::vector<std::string> received;  // the Set-Cookie headers of the page, in order
  // Compared as one string, so the order of the cookies and the "; " between them count. It holds
  // only name=value pairs, with the "=" even for an empty value, as for x in 0022. White space
  // around a name or value is gone, inner white space stays: chromium0014 comes back as A=BC,
  // chromium0015 as A=== BC.
  std::string expected;               // the Cookie header of the next request; "" for none
  // Where the next request goes: "" for /cookie-parser-result?<id> of the site, a path for one
  // on the site, or a whole address.
  std::string sentTo = "";
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as HttpStateCase. Without it a failing case would be shown as the raw bytes of
// the struct instead of its id.
void PrintTo(const HttpStateCase& c, std::ostream* out) {
  *out << c.id;
}

// Takes its argument by value, so the caller's text stays as it was and the copy is changed in
// place and returned. Only the 26 ASCII letters are touched, whatever the locale. Digits, "-" and
// "." pass through, so "0002.future" remains the same.
std::string Lower(std::string text) {
  for (char& c : text) {
    // A plain range check does without std::tolower, whose argument must not be a negative char.
    // Bytes from 0x80 up fall outside the range whether char is signed or not.
    if (c >= 'A' && c <= 'Z') {
      // The sum is an int, hence the cast back. For 'D' it is 68 - 65 + 97 = 100, which is 'd'.
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// GoogleTest builds a new fixture object for each parameter, so no case sees the member of
// another, and the cases can run in any order or alone.
class HttpStateTest : public testing::TestWithParam<HttpStateCase> {
 protected:
  // Plays both sides of a case: it is told what the page answers, makes the client fetch
  // addresses, and hands back the requests that arrived. The check for exactly two requests relies
  // on this object being new for each case.
  test::CookieSites sites_;
};

// The first fetch lets the client take in the page's cookies, the second goes to an address that
// should or should not get them. Only what was recorded for the second is compared with the
// expected header. The stored cookies themselves are not looked at, so one that was refused, one
// that has expired and one that does not match the address look alike here: none of them is sent.
TEST_P(HttpStateTest, NextRequestCarriesTheExpectedCookies) {
  const HttpStateCase& c = GetParam();
  // The query only tells the cases apart, as cookie paths are matched against the part of the
  // address before the "?". path0024 depends on this: its cookie path ends in a "?" character,
  // which the path of the request lacks, so the cookie is not sent.
  const std::string query = "?" + Lower(c.id);
  // The path of the page has a single slash, so by RFC 6265 section 5.1.4 the default path of its
  // cookies is "/", which covers the whole site. The cases without a usable Path rest on this. In
  // path0030 an empty Path follows Path=/dog, and the last one decides, so the cookie gets "/". In
  // path0027 the value begins with a quote instead of a slash, with the same result. On a page
  // deeper in the site the default would be narrower and these cookies would stay behind.
  const std::string page = std::string(kSite) + "/cookie-parser" + query;
  // Has to come before the fetch, as the headers must be in place when the page is asked for. The
  // test sets no headers for the next address, so the cookies in play are those of the page alone.
  sites_.Serve(page, c.received);
  // Without this check the cases that expect no cookie would pass even if the page had never been
  // loaded.
  ASSERT_TRUE(sites_.Fetch(page));
  // A whole address is used as it stands, which is how a case leaves the host of the page. A
  // cookie without a Domain attribute belongs to the exact host, so in domain0029 the subdomain
  // must not get it, while in domain0004 the attribute names the host and the subdomain does.
  // domain0007 asks the very sibling that the page tried to set a cookie for, since a cookie
  // accepted by mistake would show up there.
  std::string next = c.sentTo;
  if (next.empty()) {
    next = std::string(kSite) + "/cookie-parser-result" + query;
  } else if (next.starts_with("/")) {
    // Rows that give only a path come through here. A cookie path matches if it equals the path of
    // the request, or if it is a prefix of it that ends in "/" or is followed by "/". So
    // /cookie-parser-result/foo/ matches /cookie-parser-result/foo/qux in path0016, but not
    // /cookie-parser-result/fooqux in path0018. In path0014 the cookie path has one slash more at
    // its end than the request, and that is enough to miss.
    next = kSite + next;
  }
  // Must follow the first fetch without a long pause, because lifetimes run on in between: the
  // cookie of mozilla0012 has max-age=6 and is still expected. A Max-Age that is not a whole
  // number is ignored, so in 0019, where its value reads "3600, c=d", the cookie simply has no
  // expiry.
  ASSERT_TRUE(sites_.Fetch(next));
  // Read after both fetches, with the oldest request first: index 0 is the page and index 1 the
  // request under test.
  const std::vector<test::CookieSites::Sent> sent = sites_.Requests();
  // Ends the test on a wrong count, since index 1 is read below. Exactly two also means that
  // neither fetch caused a further request, such as a redirect or a retry, which would shift the
  // entries.
  ASSERT_EQ(sent.size(), 2u);
  // A case about hosts or paths proves nothing if the request went elsewhere. The comparison is by
  // exact text, so the mixed-case host of domain0033 must be recorded in that spelling, although
  // the cookie is matched to it regardless of case.
  EXPECT_EQ(sent[1].address, next);
  // Cookies whose paths are equally long go out in the order they were created. domain0022 and
  // domain0023 set the same two cookies in opposite orders and expect them back in those orders,
  // so how closely a domain fits the host plays no part.
  EXPECT_EQ(sent[1].cookie, c.expected);
  // By RFC 6265 section 5.4 a request has at most one Cookie header, with all its cookies joined
  // in it. This is a bound and not an equality because a request without cookies has none.
  EXPECT_LE(sent[1].cookieLines, 1u);
}

// The limit counts the name and the value but not the "=" between them. The parentheses matter, as
// braces would be read as a list of characters. It has to be defined above both tables, because
// objects of one file are initialised in order and rows of each table build headers from it.
const std::string kLong(4095, 'a');  // with the name "a": 4096 bytes, the most a cookie may have

// The row with the most in it is ordering0001, asked for at /cookie-parser-result/foo/baz. val0
// gets the default path "/", and val2 replaces it, as name, host and path agree. val3 is for /bar
// and stays out. val4 has the path "/" too, but another domain, so it is a cookie of its own. val5
// has the longest path and goes first, then val1. Of the two left with "/", val2 precedes val4, as
// it keeps the creation time of val0.
const HttpStateCase kCases[] = {
    // Basics.
    {"0001", {"foo=bar"}, "foo=bar"},
    {"0002", {"foo=bar; Expires=Fri, 07 Aug 2019 08:04:19 GMT"}, ""},  // dated
    {"0002.future", {"foo=bar; Expires=Fri, 07 Aug 2099 08:04:19 GMT"}, "foo=bar"},
    {"0003",  // dated: the second date is past too
     {"foo=bar; Expires=Fri, 07 Aug 2007 08:04:19 GMT",
      "foo2=bar2; Expires=Fri, 07 Aug 2017 08:04:19 GMT"},
     ""},
    {"0003.future",
     {"foo=bar; Expires=Fri, 07 Aug 2007 08:04:19 GMT",
      "foo2=bar2; Expires=Fri, 07 Aug 2099 08:04:19 GMT"},
     "foo2=bar2"},
    {"0004", {"foo"}, ""},
    {"0005", {"foo=bar; max-age=10000;"}, "foo=bar"},
    {"0006", {"foo=bar; max-age=0;"}, ""},
    {"0007", {"foo=bar; version=1;"}, "foo=bar"},
    {"0008", {"foo=bar; version=1000;"}, "foo=bar"},
    {"0009", {"foo=bar; customvalue=1000;"}, "foo=bar"},
    {"0010", {"foo=bar; secure;"}, ""},
    {"0011", {"foo=bar; customvalue=\"1000 or more\";"}, "foo=bar"},
    {"0012", {"foo=bar; customvalue=\"no trailing semicolon\""}, "foo=bar"},
    {"0013", {"foo=bar", "foo=qux"}, "foo=qux"},
    {"0014", {"foo1=bar", "foo2=qux"}, "foo1=bar; foo2=qux"},
    {"0015", {"a=b", "z=y"}, "a=b; z=y"},
    {"0016", {"z=y", "a=b"}, "z=y; a=b"},
    {"0017", {"z=y, a=b"}, "z=y, a=b"},
    {"0018", {"z=y; foo=bar, a=b"}, "z=y"},
    {"0019", {"foo=b;max-age=3600, c=d;path=/"}, "foo=b"},
    {"0020", {"a=b", "=", "c=d"}, "a=b; c=d"},
    {"0021", {"a=b", "=x", "c=d"}, "a=b; c=d"},
    {"0022", {"a=b", "x=", "c=d"}, "a=b; x=; c=d"},
    {"0023", {"foo", ""}, ""},
    {"0024", {"foo", "="}, ""},
    {"0025", {"foo", "; bar"}, ""},
    {"0026", {"foo", "   "}, ""},
    {"0027", {"foo", "bar"}, ""},
    {"0028", {"foo", "\t"}, ""},
    // Attributes: Secure by its name alone, whatever its value; the last Path.
    {"attribute0001", {"foo=bar; Secure"}, ""},
    {"attribute0002", {"foo=bar; seCURe"}, ""},
    {"attribute0003", {"foo=bar; \"Secure\""}, "foo=bar"},
    {"attribute0004", {"foo=bar; Secure="}, ""},
    {"attribute0005", {"foo=bar; Secure=aaaa"}, ""},
    {"attribute0006", {"foo=bar; Secure qux"}, "foo=bar"},
    {"attribute0007", {"foo=bar; Secure =aaaaa"}, ""},
    {"attribute0008", {"foo=bar; Secure= aaaaa"}, ""},
    {"attribute0009", {"foo=bar; Secure; qux"}, ""},
    {"attribute0010", {"foo=bar; Secure;qux"}, ""},
    {"attribute0011", {"foo=bar; Secure    ; qux"}, ""},
    {"attribute0012", {"foo=bar;                Secure"}, ""},
    {"attribute0013", {"foo=bar;       Secure     ;"}, ""},
    {"attribute0014", {"foo=bar; Path"}, "foo=bar"},
    {"attribute0015", {"foo=bar; Path="}, "foo=bar"},
    {"attribute0016", {"foo=bar; Path=/"}, "foo=bar"},
    {"attribute0017", {"foo=bar; Path=/qux"}, ""},
    {"attribute0018", {"foo=bar; Path    =/qux"}, ""},
    {"attribute0019", {"foo=bar; Path=    /qux"}, ""},
    {"attribute0020", {"foo=bar; Path=/qux      ; taz"}, ""},
    {"attribute0021", {"foo=bar; Path=/qux; Path=/"}, "foo=bar"},
    {"attribute0022", {"foo=bar; Path=/; Path=/qux"}, ""},
    {"attribute0023", {"foo=bar; Path=/qux; Path=/cookie-parser-result"}, "foo=bar"},
    {"attribute0024", {"foo=bar; Path=/cookie-parser-result; Path=/qux"}, ""},
    {"attribute0025", {"foo=bar; qux; Secure"}, ""},
    {"attribute0026", {"foo=bar; qux=\"aaa;bbb\"; Secure"}, ""},
    // Names and values in UTF-8 are bytes like any other.
    {"charset0001",
     {"foo=\xE6\x98\xA5\xE8\x8A\x82\xE5\x9B\x9E\xE5\xAE\xB6\xE8\xB7\xAF\xC2\xB7\xE6\x98\xA5\xE8"
      "\xBF\x90\xE5\xAE\x8C\xE5\x85\xA8\xE6\x89\x8B\xE5\x86\x8C"},
     "foo=\xE6\x98\xA5\xE8\x8A\x82\xE5\x9B\x9E\xE5\xAE\xB6\xE8\xB7\xAF\xC2\xB7\xE6\x98\xA5\xE8"
     "\xBF\x90\xE5\xAE\x8C\xE5\x85\xA8\xE6\x89\x8B\xE5\x86\x8C"},
    {"charset0002",
     {"\xE6\x98\xA5\xE8\x8A\x82\xE5\x9B\x9E=\xE5\xAE\xB6\xE8\xB7\xAF\xC2\xB7\xE6\x98\xA5\xE8\xBF"
      "\x90\xE5\xAE\x8C\xE5\x85\xA8\xE6\x89\x8B\xE5\x86\x8C"},
     "\xE6\x98\xA5\xE8\x8A\x82\xE5\x9B\x9E=\xE5\xAE\xB6\xE8\xB7\xAF\xC2\xB7\xE6\x98\xA5\xE8\xBF"
     "\x90\xE5\xAE\x8C\xE5\x85\xA8\xE6\x89\x8B\xE5\x86\x8C"},
    {"charset0003",
     {"\xE6\x98\xA5\xE8\x8A\x82\xE5\x9B\x9E=\xE5\xAE\xB6\xE8\xB7\xAF\xC2\xB7\xE6\x98\xA5\xE8\xBF"
      "\x90; \xE5\xAE\x8C\xE5\x85\xA8\xE6\x89\x8B\xE5\x86\x8C"},
     "\xE6\x98\xA5\xE8\x8A\x82\xE5\x9B\x9E=\xE5\xAE\xB6\xE8\xB7\xAF\xC2\xB7\xE6\x98\xA5\xE8\xBF"
     "\x90"},
    {"charset0004",
     {"foo=\"\xE6\x98\xA5\xE8\x8A\x82\xE5\x9B\x9E\xE5\xAE\xB6\xE8\xB7\xAF\xC2\xB7\xE6\x98\xA5\xE8"
      "\xBF\x90\xE5\xAE\x8C\xE5\x85\xA8\xE6\x89\x8B\xE5\x86\x8C\""},
     "foo=\"\xE6\x98\xA5\xE8\x8A\x82\xE5\x9B\x9E\xE5\xAE\xB6\xE8\xB7\xAF\xC2\xB7\xE6\x98\xA5\xE8"
     "\xBF\x90\xE5\xAE\x8C\xE5\x85\xA8\xE6\x89\x8B\xE5\x86\x8C\""},
    // Cases from Chromium's parser: quotes are part of the value and protect no ";".
    {"chromium0001", {"a=b"}, "a=b"},
    {"chromium0002", {"aBc=\"zzz \"   ;"}, "aBc=\"zzz \""},
    {"chromium0003", {"aBc=\"zzz \" ;"}, "aBc=\"zzz \""},
    {"chromium0004", {"aBc=\"zz;pp\" ; ;"}, "aBc=\"zz"},
    {"chromium0005", {"aBc=\"zz ;"}, "aBc=\"zz"},
    {"chromium0006", {"aBc=\"zzz \"   \"ppp\"  ;"}, "aBc=\"zzz \"   \"ppp\""},
    {"chromium0007", {"aBc=\"zzz \"   \"ppp\" ;"}, "aBc=\"zzz \"   \"ppp\""},
    {"chromium0008", {"aBc=A\"B ;"}, "aBc=A\"B"},
    {"chromium0009", {"BLAHHH; path=/;"}, ""},
    {"chromium0010", {"\"BLA\\\"HHH\"; path=/;"}, ""},
    {"chromium0011", {"a=\"B"}, "a=\"B"},
    {"chromium0012", {"=ABC"}, ""},
    {"chromium0013", {"ABC=;  path = /"}, "ABC="},
    {"chromium0014", {"  A  = BC  ;foo;;;   bar"}, "A=BC"},
    {"chromium0015", {"  A=== BC  ;foo;;;   bar"}, "A=== BC"},
    {"chromium0016",
     {"foo=\"zohNumRKgI0oxyhSsV3Z7D\"  ; expires=Sun, 18-Apr-2077 21:06:29 GMT ; path=/  ;  "},
     "foo=\"zohNumRKgI0oxyhSsV3Z7D\""},
    {"chromium0017",
     {"foo=zohNumRKgI0oxyhSsV3Z7D  ; expires=Sun, 18-Apr-2077 21:06:29 GMT ; path=/  ;  "},
     "foo=zohNumRKgI0oxyhSsV3Z7D"},
    {"chromium0018", {"    "}, ""},
    {"chromium0019", {"a=" + kLong}, "a=" + kLong},
    {"chromium0021", {""}, ""},
    // Commas separate nothing in a Set-Cookie header.
    {"comma0001", {"foo=bar, baz=qux"}, "foo=bar, baz=qux"},
    {"comma0002", {"foo=\"bar, baz=qux\""}, "foo=\"bar, baz=qux\""},
    {"comma0003", {"foo=bar; b,az=qux"}, "foo=bar"},
    {"comma0004", {"foo=bar; baz=q,ux"}, "foo=bar"},
    {"comma0005", {"foo=bar; Max-Age=50,399"}, "foo=bar"},
    {"comma0006", {"foo=bar; Expires=Fri, 07 Aug 2019 08:04:19 GMT"}, ""},  // dated
    {"comma0006.future", {"foo=bar; Expires=Fri, 07 Aug 2099 08:04:19 GMT"}, "foo=bar"},
    {"comma0007", {"foo=bar; Expires=Fri 07 Aug 2019 08:04:19 GMT, baz=qux"}, ""},  // dated
    {"comma0007.future", {"foo=bar; Expires=Fri 07 Aug 2099 08:04:19 GMT, baz=qux"}, "foo=bar"},
    // Domains: the host or a domain above it, without a leading dot, in any letter case; the
    // last Domain attribute with a value decides.
    {"domain0001",
     {"foo=bar; domain=home.example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0001"},
    {"domain0002",
     {"foo=bar; domain=home.example.org"},
     "",
     "http://sibling.example.org:8888/cookie-parser-result?domain0002"},
    {"domain0003",
     {"foo=bar; domain=.home.example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0003"},
    {"domain0004",
     {"foo=bar; domain=home.example.org"},
     "foo=bar",
     "http://subdomain.home.example.org:8888/cookie-parser-result?domain0004"},
    {"domain0005",
     {"foo=bar; domain=.home.example.org"},
     "foo=bar",
     "http://subdomain.home.example.org:8888/cookie-parser-result?domain0005"},
    {"domain0006",
     {"foo=bar; domain=.home.example.org"},
     "",
     "http://sibling.example.org:8888/cookie-parser-result?domain0006"},
    {"domain0007",
     {"foo=bar; domain=sibling.example.org"},
     "",
     "http://sibling.example.org:8888/cookie-parser-result?domain0007"},
    {"domain0008",
     {"foo=bar; domain=.example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0008"},
    {"domain0009",
     {"foo=bar; domain=example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0009"},
    {"domain0010",
     {"foo=bar; domain=..home.example.org"},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0010"},
    {"domain0011",
     {"foo=bar; domain=home..example.org"},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0011"},
    {"domain0012",
     {"foo=bar; domain=  .home.example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0012"},
    {"domain0013",
     {"foo=bar; domain=  .  home.example.org"},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0013"},
    {"domain0014",
     {"foo=bar; domain=home.example.org."},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0014"},
    {"domain0015",
     {"foo=bar; domain=home.example.org.."},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0015"},
    {"domain0016",
     {"foo=bar; domain=home.example.org ."},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0016"},
    {"domain0017",
     {"foo=bar; domain=.org"},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0017"},
    {"domain0018",
     {"foo=bar; domain=.org."},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0018"},
    {"domain0019",
     {"foo=bar; domain=home.example.org", "foo2=bar2; domain=.home.example.org"},
     "foo=bar; foo2=bar2",
     "http://home.example.org:8888/cookie-parser-result?domain0019"},
    {"domain0020",
     {"foo2=bar2; domain=.home.example.org", "foo=bar; domain=home.example.org"},
     "foo2=bar2; foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0020"},
    {"domain0021",
     {"foo=bar; domain=\"home.example.org\""},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0021"},
    {"domain0022",
     {"foo=bar; domain=home.example.org", "foo2=bar2; domain=.example.org"},
     "foo=bar; foo2=bar2",
     "http://home.example.org:8888/cookie-parser-result?domain0022"},
    {"domain0023",
     {"foo2=bar2; domain=.example.org", "foo=bar; domain=home.example.org"},
     "foo2=bar2; foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0023"},
    {"domain0024",
     {"foo=bar; domain=.example.org; domain=home.example.org"},
     "",
     "http://sibling.example.org:8888/cookie-parser-result?domain0024"},
    {"domain0025",
     {"foo=bar; domain=home.example.org; domain=.example.org"},
     "foo=bar",
     "http://sibling.example.org:8888/cookie-parser-result?domain0025"},
    {"domain0026",
     {"foo=bar; domain=home.eXaMpLe.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0026"},
    {"domain0027",
     {"foo=bar; domain=home.example.org:8888"},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0027"},
    {"domain0028",
     {"foo=bar; domain=subdomain.home.example.org"},
     "",
     "http://subdomain.home.example.org:8888/cookie-parser-result?domain0028"},
    {"domain0029",
     {"foo=bar"},
     "",
     "http://subdomain.home.example.org:8888/cookie-parser-result?domain0029"},
    {"domain0031",
     {"foo=bar; domain=home.example.org; domain=.example.org"},
     "foo=bar",
     "http://sibling.example.org:8888/cookie-parser-result?domain0031"},
    {"domain0033",
     {"foo=bar; domain=home.example.org"},
     "foo=bar",
     "http://hoMe.eXaMplE.org:8888/cookie-parser-result?domain0033"},
    {"domain0034",
     {"foo=bar; domain=home.example.org; domain=home.example.com"},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0034"},
    {"domain0035",
     {"foo=bar; domain=home.example.com; domain=home.example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0035"},
    {"domain0036",
     {"foo=bar; domain=home.example.org; domain=home.example.com; domain=home.example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0036"},
    {"domain0037",
     {"foo=bar; domain=home.example.com; domain=home.example.org; domain=home.example.com"},
     "",
     "http://home.example.org:8888/cookie-parser-result?domain0037"},
    {"domain0038",
     {"foo=bar; domain=home.example.org; domain=home.example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0038"},
    {"domain0039",
     {"foo=bar; domain=home.example.org; domain=example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0039"},
    {"domain0040",
     {"foo=bar; domain=example.org; domain=home.example.org"},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?domain0040"},
    {"domain0041",
     {"foo=bar; domain=.sibling.example.org"},
     "",
     "http://sibling.example.org:8888/cookie-parser-result?domain0041"},
    {"domain0042",
     {"foo=bar; domain=.sibling.home.example.org"},
     "",
     "http://sibling.home.example.org:8888/cookie-parser-result?domain0042"},
    // Cases from Mozilla's parser: expiry and removal.
    {"mozilla0001", {"foo=bar; max-age=-1"}, ""},
    {"mozilla0002", {"foo=bar; max-age=0"}, ""},
    {"mozilla0003", {"foo=bar; expires=Thu, 10 Apr 1980 16:33:12 GMT"}, ""},
    {"mozilla0004", {"foo=bar; max-age=60"}, "foo=bar"},
    {"mozilla0005", {"foo=bar; max-age=-20"}, ""},
    {"mozilla0006", {"foo=bar; max-age=60"}, "foo=bar"},
    {"mozilla0007", {"foo=bar; expires=Thu, 10 Apr 1980 16:33:12 GMT"}, ""},
    {"mozilla0008", {"foo=bar; max-age=60", "foo1=bar; max-age=60"}, "foo=bar; foo1=bar"},
    {"mozilla0009",
     {"foo=bar; max-age=60", "foo1=bar; max-age=60", "foo=differentvalue; max-age=0"},
     "foo1=bar"},
    {"mozilla0010",
     {"foo=bar; max-age=60", "foo1=bar; max-age=60", "foo=differentvalue; max-age=0",
      "foo2=evendifferentvalue; max-age=0"},
     "foo1=bar"},
    {"mozilla0011",
     {"test=parser; domain=.parser.test; ;; ;=; ,,, ===,abc,=; abracadabra! max-age=20;=;;"},
     ""},
    {"mozilla0012",
     {"test=\"fubar! = foo;bar\\\";\" parser; max-age=6", "five; max-age=2.63,"},
     "test=\"fubar! = foo"},
    {"mozilla0013", {"test=kill; max-age=0", "five; max-age=0"}, ""},
    {"mozilla0014", {"six"}, ""},
    {"mozilla0015", {"six", "seven"}, ""},
    {"mozilla0016", {"six", "seven", " =eight"}, ""},
    {"mozilla0017", {"six", "seven", " =eight", "test=six"}, "test=six"},
    // Names: anything before the first "=", white space around it removed; never empty.
    {"name0001", {"a=bar"}, "a=bar"},
    {"name0002", {"1=bar"}, "1=bar"},
    {"name0003", {"$=bar"}, "$=bar"},
    {"name0004", {"!a=bar"}, "!a=bar"},
    {"name0005", {"@a=bar"}, "@a=bar"},
    {"name0006", {"#a=bar"}, "#a=bar"},
    {"name0007", {"$a=bar"}, "$a=bar"},
    {"name0008", {"%a=bar"}, "%a=bar"},
    {"name0009", {"^a=bar"}, "^a=bar"},
    {"name0010", {"&a=bar"}, "&a=bar"},
    {"name0011", {"*a=bar"}, "*a=bar"},
    {"name0012", {"(a=bar"}, "(a=bar"},
    {"name0013", {")a=bar"}, ")a=bar"},
    {"name0014", {"-a=bar"}, "-a=bar"},
    {"name0015", {"_a=bar"}, "_a=bar"},
    {"name0016", {"+=bar"}, "+=bar"},
    {"name0017", {"=a=bar"}, ""},
    {"name0018", {"a =bar"}, "a=bar"},
    {"name0019", {"\"a=bar"}, "\"a=bar"},
    {"name0020", {"\"a=b\"=bar"}, "\"a=b\"=bar"},
    {"name0021", {"\"a=b\"=bar", "\"a=qux"}, "\"a=qux"},
    {"name0022", {"   foo=bar"}, "foo=bar"},
    {"name0023", {"foo;bar=baz"}, ""},
    {"name0024", {"$Version=1; foo=bar"}, "$Version=1"},
    {"name0025", {"===a=bar"}, ""},
    {"name0026", {"foo=bar    "}, "foo=bar"},
    {"name0027", {"foo=bar    ;"}, "foo=bar"},
    {"name0028", {"=a"}, ""},
    {"name0029", {"="}, ""},
    {"name0030", {"foo bar=baz"}, "foo bar=baz"},
    {"name0031", {"\"foo;bar\"=baz"}, ""},
    {"name0032", {"\"foo\\\"bar", "\"foo\\\"bar;baz\"=qux"}, ""},
    {"name0033", {"=foo=bar", "aaa"}, ""},
    // An empty Domain attribute is ignored.
    {"optional-domain0030",
     {"foo=bar; domain="},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?optional-domain0030"},
    {"optional-domain0041",
     {"foo=bar; domain=example.org; domain="},
     "foo=bar",
     "http://home.example.org:8888/cookie-parser-result?optional-domain0041"},
    {"optional-domain0042",
     {"foo=bar; domain=foo.example.org; domain="},
     "",
     "http://home.example.org:8888/cookie-parser-result?optional-domain0042"},
    {"optional-domain0043",
     {"foo=bar; domain=foo.example.org; domain="},
     "",
     "http://subdomain.home.example.org:8888/cookie-parser-result?optional-domain0043"},
    // Longer paths first, then the earlier created (a replaced cookie keeps its creation).
    {"ordering0001",
     {"key=val0;", "key=val1; path=/cookie-parser-result", "key=val2; path=/",
      "key=val3; path=/bar", "key=val4; domain=.example.org",
      "key=val5; domain=.example.org; path=/cookie-parser-result/foo"},
     "key=val5; key=val1; key=val2; key=val4",
     "/cookie-parser-result/foo/baz?ordering0001"},
    // Paths.
    {"path0001", {"a=b; path=/", "x=y; path=/cookie-parser-result"}, "x=y; a=b"},
    {"path0002", {"a=b; path=/cookie-parser-result", "x=y; path=/"}, "a=b; x=y"},
    {"path0003", {"x=y; path=/", "a=b; path=/cookie-parser-result"}, "a=b; x=y"},
    {"path0004", {"x=y; path=/cookie-parser-result", "a=b; path=/"}, "x=y; a=b"},
    {"path0005", {"foo=bar; path=/cookie-parser-result/foo"}, ""},
    {"path0006", {"foo=bar", "foo=qux; path=/cookie-parser-result/foo"}, "foo=bar"},
    {"path0007",
     {"foo=bar; path=/cookie-parser-result/foo"},
     "foo=bar",
     "/cookie-parser-result/foo?path0007"},
    {"path0008",
     {"foo=bar; path=/cookie-parser-result/foo"},
     "",
     "/cookie-parser-result/bar?path0008"},
    {"path0009",
     {"foo=bar; path=/cookie-parser-result/foo/qux"},
     "",
     "/cookie-parser-result/foo?path0009"},
    {"path0010",
     {"foo=bar; path=/cookie-parser-result/foo/qux"},
     "foo=bar",
     "/cookie-parser-result/foo/qux?path0010"},
    {"path0011",
     {"foo=bar; path=/cookie-parser-result/foo/qux"},
     "",
     "/cookie-parser-result/bar/qux?path0011"},
    {"path0012",
     {"foo=bar; path=/cookie-parser-result/foo/qux"},
     "",
     "/cookie-parser-result/foo/baz?path0012"},
    {"path0013",
     {"foo=bar; path=/cookie-parser-result/foo/qux/"},
     "",
     "/cookie-parser-result/foo/baz?path0013"},
    {"path0014",
     {"foo=bar; path=/cookie-parser-result/foo/qux/"},
     "",
     "/cookie-parser-result/foo/qux?path0014"},
    {"path0015",
     {"foo=bar; path=/cookie-parser-result/foo/qux/"},
     "foo=bar",
     "/cookie-parser-result/foo/qux/?path0015"},
    {"path0016",
     {"foo=bar; path=/cookie-parser-result/foo/"},
     "foo=bar",
     "/cookie-parser-result/foo/qux?path0016"},
    {"path0017",
     {"foo=bar; path=/cookie-parser-result/foo/"},
     "foo=bar",
     "/cookie-parser-result/foo//qux?path0017"},
    {"path0018",
     {"foo=bar; path=/cookie-parser-result/foo/"},
     "",
     "/cookie-parser-result/fooqux?path0018"},
    {"path0019", {"foo=bar; path"}, "foo=bar"},
    {"path0020", {"foo=bar; path="}, "foo=bar"},
    {"path0021", {"foo=bar; path=/"}, "foo=bar"},
    {"path0022", {"foo=bar; path= /"}, "foo=bar"},
    {"path0023", {"foo=bar; Path=/cookie-PARSER-result"}, ""},
    {"path0024",
     {"foo=bar; path=/cookie-parser-result/foo/qux?"},
     "",
     "/cookie-parser-result/foo/qux?path0024"},
    {"path0025",
     {"foo=bar; path=/cookie-parser-result/foo/qux#"},
     "",
     "/cookie-parser-result/foo/qux?path0025"},
    {"path0026",
     {"foo=bar; path=/cookie-parser-result/foo/qux;"},
     "foo=bar",
     "/cookie-parser-result/foo/qux?path0026"},
    {"path0027",
     {"foo=bar; path=\"/cookie-parser-result/foo/qux;\""},
     "foo=bar",
     "/cookie-parser-result/foo/qux?path0027"},
    {"path0028",
     {"foo=bar; path=/cookie-parser-result/f%6Fo/bar"},
     "",
     "/cookie-parser-result/foo/bar?path0028"},
    {"path0029",
     {"a=b;\t\tpath\t=\t\t/cookie-parser-result\t", "x=y;\t\tpath\t=\t\t/book\t"},
     "a=b"},
    {"path0030", {"foo=bar; path=/dog; path="}, "foo=bar"},
    {"path0031", {"foo=bar; path=; path=/dog"}, ""},
    {"path0032",
     {"foo=bar; path=/cookie-parser-result", "foo=qux; path=/cookie-parser-result/"},
     "foo=qux; foo=bar",
     "/cookie-parser-result/dog?path0032"},
    // Values: white space around them removed, quotes kept.
    {"value0001", {"foo=  bar"}, "foo=bar"},
    {"value0002", {"foo=\"bar\""}, "foo=\"bar\""},
    {"value0003", {"foo=\"  bar \""}, "foo=\"  bar \""},
    {"value0004", {"foo=\"bar;baz\""}, "foo=\"bar"},
    {"value0005", {"foo=\"bar=baz\""}, "foo=\"bar=baz\""},
    {"value0006", {"\tfoo\t=\tbar\t\t;\tttt"}, "foo=bar"},
};

// Makes one test of each row, with the id in its name in place of the row's index, so that a
// single case can be picked with a filter: 0001 runs as
// Cases/HttpStateTest.NextRequestCarriesTheExpectedCookies/0001. GoogleTest stops the program if
// two rows produce the same name.
INSTANTIATE_TEST_SUITE_P(Cases, HttpStateTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HttpStateCase>& param) {
                           std::string name;
                           // The id is a plain pointer, which a range loop cannot walk, so it is
                           // wrapped in a string. That temporary lives until the loop ends.
                           for (const char c : std::string(param.param.id)) {
                             // GoogleTest accepts only ASCII letters, digits and "_" here, so
                             // "0002.future" becomes 0002_future and "optional-domain0030" becomes
                             // optional_domain0030. Two ids that differ only in "-" against "."
                             // would end up with the same name.
                             name += (c == '-' || c == '.') ? '_' : c;
                           }
                           return name;
                         });

// Beyond the published cases: the limit of a cookie's size, and the cases of the set that were
// left out of it (the browsers then disagreed), as this client decides them now.
const HttpStateCase kMoreCases[] = {
    {"too-long", {"a=" + kLong + "a"}, ""},
    {"too-long-ignored-alone", {"a=" + kLong + "a", "b=c"}, "b=c"},
    {"control-byte", {std::string("AAA=BB\x01ZYX", 10)}, ""},
    {"percent-path",
     {"foo=bar; path=/cookie-parser-result/foo/bar"},
     "",
     "/cookie-parser-result/f%6Fo/bar?percent-path"},
};

// The prefix has to differ from that of the first table, as both belong to the same test suite. In
// "too-long" the value has 4095 + 1 = 4096 bytes and the name one more, 4097 in all, and the
// cookie is dropped whole instead of being cut. "percent-path" is the reverse of path0028: %6F is
// not decoded to "o" in the path of the request either, so the two paths differ.
INSTANTIATE_TEST_SUITE_P(More, HttpStateTest, testing::ValuesIn(kMoreCases),
                         [](const testing::TestParamInfo<HttpStateCase>& param) {
                           std::string name;
                           for (const char c : std::string(param.param.id)) {
                             // Follows the same rule as the first table's names, so
                             // "too-long-ignored-alone" becomes too_long_ignored_alone. If ids
                             // ever need another character, both functions have to learn it.
                             name += (c == '-' || c == '.') ? '_' : c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace tarnwick
