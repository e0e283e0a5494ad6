#include "net/set_cookie.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnwick {
namespace {

constexpr int64_t kNow = 1800000000;  // 2027-01-15 08:00:00 UTC

TEST(CookieDate, ReadsTheDatesServersWrite) {
  const std::pair<const char*, int64_t> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},   // RFC 1123
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},  // RFC 850
      {"Sun Nov  6 08:49:37 1994", 784111777},        // asctime
      {"Sun, 06-Nov-1994 08:49:37 UTC", 784111777},   // what many servers send
      {"06 nOV 1994 8:49:37", 784111777},             // no day name, any case, one digit
      {"1994 Nov 6 08:49:37", 784111777},             // any order of day and year
      {"Fri, 01 Jan 2100 00:00:00 GMT", 4102444800},  // far ahead
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},           // the epoch itself
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},          // before it
      {"01 Jan 1601 00:00:00", -11644473600},         // the earliest year
      {"Thu, 01 Jan 70 00:00:00 GMT", 0},             // 70-99 are 19xx
      {"Tue, 01 Jan 69 00:00:00 GMT", 3124224000},    // 00-69 are 20xx
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},   // a leap day
      {"Fri 07 Aug 2019 08:04:19 GMT, baz=qux", 1565165059},
      {"31 Dec 9999 23:59:59", kLatestCookieExpiry},
      {"Jan 02 2020 10:11:12xyz", 1577959872},  // text after the time
  };
  for (const auto& [text, expected] : cases) {
    int64_t seconds = 0;
    EXPECT_TRUE(ParseCookieDate(text, seconds)) << text;
    EXPECT_EQ(seconds, expected) << text;
  }
}

TEST(CookieDate, RefusesIncompleteAndImpossibleDates) {
  for (const char* text : {"", "Sun, 06 Nov 1994", "06 Nov 1994 08:49", "Nov 1994 08:49:37",
                           "06 1994 08:49:37", "31 Apr 2020 00:00:00", "29 Feb 1900 00:00:00",
                           "00 Jan 2020 00:00:00", "32 Jan 2020 00:00:00", "01 Jan 1600 00:00:00",
                           "01 Jan 2020 24:00:00", "01 Jan 2020 23:60:00", "01 Jan 2020 23:59:60",
                           "01 Jan 20201 00:00:00", "01 Jan 2020 123:00:00", "tomorrow"}) {
    int64_t seconds = 0;
    EXPECT_FALSE(ParseCookieDate(text, seconds)) << text;
  }
}

struct ParseCase {
  const char* header;
  bool taken;
  const char* name = "";
  const char* value = "";
};

TEST(SetCookie, ReadsNameAndValue) {
  const ParseCase cases[] = {
      {"a=b", true, "a", "b"},
      {"  a  =  b  ; Path=/", true, "a", "b"},
      {"\ta\t=\tb\t", true, "a", "b"},  // tabs are white space too
      {"a==b=c", true, "a", "=b=c"},
      {"a=\"b;c\"", true, "a", "\"b"},  // quotes protect no ";"
      {"a b=c d", true, "a b", "c d"},
      {"a=", true, "a", ""},
      {"a=b, c=d", true, "a", "b, c=d"},
      {"\xE5\x90\x8D=\xE5\x80\xBC", true, "\xE5\x90\x8D", "\xE5\x80\xBC"},
      {"a", false},
      {"a; b=c", false},
      {"=b", false},
      {"  =b", false},
      {"", false},
      {"a=b\x01", false},
      {"a=b\rc", false},
      {"a=b; Path=/\x7F", false},
  };
  for (const ParseCase& c : cases) {
    SetCookieHeader cookie;
    EXPECT_EQ(ParseSetCookie(c.header, kNow, cookie), c.taken) << c.header;
    if (c.taken) {
      EXPECT_EQ(cookie.name, c.name) << c.header;
      EXPECT_EQ(cookie.value, c.value) << c.header;
    }
  }
  SetCookieHeader cookie;
  const std::string longest = "n=" + std::string(kMaxCookieNameValueBytes - 1, 'v');
  EXPECT_TRUE(ParseSetCookie(longest, kNow, cookie));
  EXPECT_FALSE(ParseSetCookie(longest + "v", kNow, cookie));
}

TEST(SetCookie, SecureAndHttpOnlyWhateverTheirValue) {
  const std::pair<const char*, bool> cases[] = {
      {"a=b; Secure", true},       {"a=b; seCURe", true},        {"a=b; Secure=", true},
      {"a=b; Secure=aaaa", true},  {"a=b; Secure =aaaaa", true}, {"a=b; Secure= aaaaa", true},
      {"a=b;   Secure   ;", true}, {"a=b; qux; Secure", true},   {"a=b; \"Secure\"", false},
      {"a=b; Secure qux", false},  {"a=b; Securex", false},      {"a=b, Secure", false},
  };
  for (const auto& [header, secure] : cases) {
    SetCookieHeader cookie;
    ASSERT_TRUE(ParseSetCookie(header, kNow, cookie)) << header;
    EXPECT_EQ(cookie.secure, secure) << header;
  }
  SetCookieHeader cookie;
  ASSERT_TRUE(ParseSetCookie("a=b; HttpOnly=no", kNow, cookie));
  EXPECT_TRUE(cookie.httpOnly);
}

TEST(SetCookie, TheLastDomainAndPathWin) {
  const struct {
    const char* header;
    std::optional<std::string> domain;
    std::optional<std::string> path;
  } cases[] = {
      {"a=b", std::nullopt, std::nullopt},
      {"a=b; Domain=.Example.COM", "example.com", std::nullopt},
      {"a=b; domain=x.com; domain=y.com", "y.com", std::nullopt},
      {"a=b; domain=x.com; domain=", "x.com", std::nullopt},  // an empty one is ignored
      {"a=b; domain=  .x.com  ", "x.com", std::nullopt},
      {"a=b; domain=..x.com", ".x.com", std::nullopt},
      {"a=b; domain=.", "", std::nullopt},
      {"a=b; Path=/foo/", std::nullopt, "/foo/"},
      {"a=b; Path    =   /foo  ; x", std::nullopt, "/foo"},
      {"a=b; path=/dog; path=", std::nullopt, ""},  // empty: the default path
      {"a=b; path=; path=/dog", std::nullopt, "/dog"},
      {"a=b; path=\"/dog\"", std::nullopt, ""},
      {"a=b; path", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SetCookieHeader cookie;
    ASSERT_TRUE(ParseSetCookie(c.header, kNow, cookie)) << c.header;
    EXPECT_EQ(cookie.domain, c.domain) << c.header;
    EXPECT_EQ(cookie.path, c.path) << c.header;
  }
  SetCookieHeader cookie;
  ASSERT_TRUE(ParseSetCookie("a=b; Domain=" + std::string(kMaxCookieAttributeBytes + 1, 'x') +
                                 "; Path=/" + std::string(kMaxCookieAttributeBytes - 1, 'p'),
                             kNow, cookie));
  EXPECT_EQ(cookie.domain, std::nullopt);  // too long: ignored
  ASSERT_TRUE(cookie.path);
  EXPECT_EQ(cookie.path->size(), kMaxCookieAttributeBytes);
}

TEST(SetCookie, MaxAgeGoesBeforeExpires) {
  const std::pair<const char*, int64_t> cases[] = {
      {"a=b", 0},
      {"a=b; Max-Age=60", kNow + 60},
      {"a=b; Max-Age=0", kExpiredAtOnce},
      {"a=b; Max-Age=-1", kExpiredAtOnce},
      {"a=b; Max-Age=-0", kExpiredAtOnce},
      {"a=b; max-age=99999999999999999999999", kLatestCookieExpiry},
      {"a=b; Max-Age=50,399", 0},  // malformed: ignored
      {"a=b; Max-Age=2.5", 0},
      {"a=b; Max-Age=+5", 0},
      {"a=b; Max-Age=-", 0},
      {"a=b; Max-Age=", 0},
      {"a=b; Max-Age=60; Max-Age=x", kNow + 60},
      {"a=b; Max-Age=60; Max-Age=120", kNow + 120},
      {"a=b; Max-Age=60; Expires=Fri, 01 Jan 2100 00:00:00 GMT", kNow + 60},
      {"a=b; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Max-Age=60", kNow + 60},
      {"a=b; Expires=Fri, 01 Jan 2100 00:00:00 GMT", 4102444800},
      {"a=b; Expires=Thu, 10 Apr 1980 16:33:12 GMT", 324232392},
      {"a=b; Expires=Thu, 01 Jan 1970 00:00:00 GMT", kExpiredAtOnce},
      {"a=b; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Expires=never", 4102444800},
      {"a=b; Expires=Sat, 01 Jan 2000 00:00:00 GMT; Expires=Fri, 01 Jan 2100 00:00:00 GMT",
       4102444800},
  };
  for (const auto& [header, expires] : cases) {
    SetCookieHeader cookie;
    ASSERT_TRUE(ParseSetCookie(header, kNow, cookie)) << header;
    EXPECT_EQ(cookie.expires, expires) << header;
  }
}

TEST(SetCookie, SameSiteIsRead) {
  const std::pair<const char*, SameSite> cases[] = {
      {"a=b", SameSite::kUnset},
      {"a=b; SameSite=Lax", SameSite::kLax},
      {"a=b; samesite=STRICT", SameSite::kStrict},
      {"a=b; SameSite=None", SameSite::kNone},
      {"a=b; SameSite=Lax; SameSite=other", SameSite::kUnset},
      {"a=b; SameSite", SameSite::kUnset},
  };
  for (const auto& [header, sameSite] : cases) {
    SetCookieHeader cookie;
    ASSERT_TRUE(ParseSetCookie(header, kNow, cookie)) << header;
    EXPECT_EQ(cookie.sameSite, sameSite) << header;
  }
}

}  // namespace
}  // namespace tarnwick
