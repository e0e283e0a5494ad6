#include "net/url_resolution.h"

#include <gtest/gtest.h>

#include "text/unicode.h"

namespace tarnwick {
namespace {

struct Case {
  const char* base;
  const char* reference;
  const char* resolved;
};

void ExpectResolved(const Case& c) {
  EXPECT_EQ(ToUtf8(ResolveUrlReference(FromUtf8(c.base), FromUtf8(c.reference))), c.resolved)
      << "base " << c.base << ", reference \"" << c.reference << "\"";
}

// The examples of RFC 3986 sections 5.4.1 (normal) and 5.4.2 (abnormal).
TEST(ResolveUrlReference, StandardExamples) {
  constexpr char kBase[] = "http://a/b/c/d;p?q";
  const Case cases[] = {
      {kBase, "g:h", "g:h"},
      {kBase, "g", "http://a/b/c/g"},
      {kBase, "./g", "http://a/b/c/g"},
      {kBase, "g/", "http://a/b/c/g/"},
      {kBase, "/g", "http://a/g"},
      {kBase, "//g", "http://g/"},  // "http://g" with its empty path written as "/"
      {kBase, "?y", "http://a/b/c/d;p?y"},
      {kBase, "g?y", "http://a/b/c/g?y"},
      {kBase, "#s", "http://a/b/c/d;p?q#s"},
      {kBase, "g#s", "http://a/b/c/g#s"},
      {kBase, "g?y#s", "http://a/b/c/g?y#s"},
      {kBase, ";x", "http://a/b/c/;x"},
      {kBase, "g;x", "http://a/b/c/g;x"},
      {kBase, "g;x?y#s", "http://a/b/c/g;x?y#s"},
      {kBase, "", "http://a/b/c/d;p?q"},
      {kBase, ".", "http://a/b/c/"},
      {kBase, "./", "http://a/b/c/"},
      {kBase, "..", "http://a/b/"},
      {kBase, "../", "http://a/b/"},
      {kBase, "../g", "http://a/b/g"},
      {kBase, "../..", "http://a/"},
      {kBase, "../../", "http://a/"},
      {kBase, "../../g", "http://a/g"},
      // abnormal
      {kBase, "../../../g", "http://a/g"},
      {kBase, "../../../../g", "http://a/g"},
      {kBase, "/./g", "http://a/g"},
      {kBase, "/../g", "http://a/g"},
      {kBase, "g.", "http://a/b/c/g."},
      {kBase, ".g", "http://a/b/c/.g"},
      {kBase, "g..", "http://a/b/c/g.."},
      {kBase, "..g", "http://a/b/c/..g"},
      {kBase, "./../g", "http://a/b/g"},
      {kBase, "./g/.", "http://a/b/c/g/"},
      {kBase, "g/./h", "http://a/b/c/g/h"},
      {kBase, "g/../h", "http://a/b/c/h"},
      {kBase, "g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {kBase, "g;x=1/../y", "http://a/b/c/y"},
      {kBase, "g?y/./x", "http://a/b/c/g?y/./x"},
      {kBase, "g?y/../x", "http://a/b/c/g?y/../x"},
      {kBase, "g#s/./x", "http://a/b/c/g#s/./x"},
      {kBase, "g#s/../x", "http://a/b/c/g#s/../x"},
      {kBase, "http:g", "http:g"},  // the strict reading
  };
  for (const Case& c : cases) {
    ExpectResolved(c);
  }
}

TEST(ResolveUrlReference, PagesOfRealSites) {
  const Case cases[] = {
      // Scheme letters in any case, in the page and in the reference.
      {"HTTP://h/a/b.html", "img/1.jpg", "http://h/a/img/1.jpg"},
      {"http://h/a/b.html", "HTTPS://cdn.example/x.jpg", "https://cdn.example/x.jpg"},
      {"http://h/a/b.html", "HTTP://h/x/../y.jpg", "http://h/y.jpg"},
      // Neither the page's query nor its fragment is taken as its folder.
      {"http://h/a/b.php?path=x/y/z", "c.jpg", "http://h/a/c.jpg"},
      {"http://h/a/b.html#top/x", "c.jpg", "http://h/a/c.jpg"},
      {"http://h/a/b.html?x=1#f", "#g", "http://h/a/b.html?x=1#g"},
      {"http://h/a/b.html#f", "", "http://h/a/b.html"},
      // "//host/x" takes the page's scheme; "/x" the page's host and port.
      {"https://www.example.com/g/1.html", "//cdn.example.com/x.jpg",
       "https://cdn.example.com/x.jpg"},
      {"http://127.0.0.1:8080/g/1.html", "//127.0.0.1:8080/p/1.jpg",
       "http://127.0.0.1:8080/p/1.jpg"},
      {"http://127.0.0.1:8080/g/sub/1.html", "/p/1.jpg", "http://127.0.0.1:8080/p/1.jpg"},
      {"http://h/gallery/2024/index.html", "../../img/1.jpg", "http://h/img/1.jpg"},
      // Written form kept: no percent-encoding or decoding, Chinese and blanks included.
      {"http://h/相册/1.html", "图片/第 1 张.jpg", "http://h/相册/图片/第 1 张.jpg"},
      {"http://h/a/", "x%2Fy%zz.jpg?q=a+b&r=%20", "http://h/a/x%2Fy%zz.jpg?q=a+b&r=%20"},
      {"http://h/a/", "a\"{|}\\^`.jpg", "http://h/a/a\"{|}\\^`.jpg"},
      {"http://h/a/", "//例子.测试/图.jpg", "http://例子.测试/图.jpg"},
      {"http://h/a/", "//user%40x@h2/y", "http://user%40x@h2/y"},
      // Blanks at the ends and line breaks inside are dropped, as browsers do.
      {"http://h/a/", "  \n 1.jpg\t ", "http://h/a/1.jpg"},
      {"http://h/a/", "img/\r\n1.jpg", "http://h/a/img/1.jpg"},
      // Addresses of other kinds, and those libcurl refuses, stay as written.
      {"http://h/a/", "data:image/gif;base64,R0lGOD==", "data:image/gif;base64,R0lGOD=="},
      {"http://h/a/", "javascript:void(0)", "javascript:void(0)"},
      {"http://h/a/", "mailto:me@example.com", "mailto:me@example.com"},
      {"http://h/a/", "//bad host/x.jpg", "//bad host/x.jpg"},
      {"http://h/a/", "//h:99999/x.jpg", "//h:99999/x.jpg"},
      {"not an address", "x.jpg", "x.jpg"},
  };
  for (const Case& c : cases) {
    ExpectResolved(c);
  }
}

}  // namespace
}  // namespace tarnwick
