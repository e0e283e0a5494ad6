/*
 * Runs a table of addresses through EncodeUrl, widening each from UTF-8 first, and compares the
 * result with the exact bytes expected.
 */
#include "net/url_encoding.h"

#include <gtest/gtest.h>

#include "text/unicode.h"

namespace tarnwick {
namespace {

TEST(EncodeUrl, EscapesWhatCannotStandInAnAddress) {
  struct Case {
    const char* address;
    const char* sent;
  };
  // A percent sign stays as it is when two hex digits follow; in "%zz%4" both become "%25", the
  // second because the address ends after one digit.
  const Case cases[] = {
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/%41%2f", "http://h/%41%2f"},  // escapes stay as they are
      {"http://h/100%", "http://h/100%25"},
      {"http://h/%zz%4", "http://h/%25zz%254"},
      {"http://h/中", "http://h/%E4%B8%AD"},
      {"http://h/p?q=a b&c=d#frag x", "http://h/p?q=a%20b&c=d#frag%20x"},
      {"http://h/a\"<>\\^`{|}", "http://h/a%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://h/!$&'()*+,;=:@[]~-._/", "http://h/!$&'()*+,;=:@[]~-._/"},
      {"http://user:pw@h:8080?x y", "http://user:pw@h:8080?x%20y"},
      {"http://h", "http://h"},
      {"http://例子.测试/路", "http://例子.测试/%E8%B7%AF"},  // the host is left to the client
      {"no scheme", "no%20scheme"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeUrl(FromUtf8(c.address)), c.sent) << c.address;
  }
  // Control characters are escaped, not dropped, even at the end, and keep two digits: tab gives
  // "%09".
  EXPECT_EQ(EncodeUrl(u"http://h/\t\r\n\x7f"), "http://h/%09%0D%0A%7F");
}

}  // namespace
}  // namespace tarnwick
