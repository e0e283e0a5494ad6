#include "net/url_resolution.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "text/unicode.h"

namespace tarnwick {
namespace {

struct Case {
  const char* base;
  const char* reference;
  const char* resolved;
};

// The result, by the plain references' way when it takes the reference and by libcurl alone.
void ExpectResolved(const Case& c) {
  const std::u16string base = FromUtf8(c.base);
  const std::u16string reference = FromUtf8(c.reference);
  EXPECT_EQ(ToUtf8(ResolveUrlReference(base, reference)), c.resolved)
      << "base " << c.base << ", reference \"" << c.reference << "\"";
  EXPECT_EQ(ToUtf8(ResolveUrlReferenceByLibrary(base, reference)), c.resolved)
      << "by libcurl: base " << c.base << ", reference \"" << c.reference << "\"";
  std::u16string plain;
  if (ResolvePlainUrlReference(base, reference, plain)) {
    EXPECT_EQ(ToUtf8(plain), c.resolved)
        << "plain: base " << c.base << ", reference \"" << c.reference << "\"";
  }
}

size_t CountPlain(const std::u16string& base, const std::vector<const char*>& references) {
  size_t count = 0;
  std::u16string resolved;
  for (const char* reference : references) {
    count += ResolvePlainUrlReference(base, FromUtf8(reference), resolved) ? 1 : 0;
  }
  return count;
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
  // The ordinary ones among them do not need libcurl.
  EXPECT_EQ(CountPlain(FromUtf8(kBase), {"g", "g/", "/g", "//g", "g;x", "../g", "../../g", "./g",
                                         "g?y", "g#s", "g?y#s", "../../../g", ".g", "g.."}),
            14u);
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

// The pieces references are made of: ordinary ones and those next to the edges of the plain
// references (dot segments, empty queries, hosts libcurl rewrites, user parts, ports, escapes,
// characters that are percent-encoded on the wire, blanks, schemes of other kinds).
constexpr const char* kSchemes[] = {"http://", "https://", "HTTP://", "hTtPs://", "ftp://",
                                    "http:",   "g:",       "1x:",     "data:",    "javascript:"};
// Ordinary pieces, and those next to the edges of the plain references.
constexpr const char* kAuthorities[] = {"h",      "Host.Example", "cdn.example.com", "127.0.0.1",
                                        "h:8080", "a.b.c.d9",     "xn--fsq.com",     "H:1",
                                        "h:80",   "h_1",          "img-3.example",   "h:65535"};
constexpr const char* kEdgeAuthorities[] = {
    "127.000.0.1", "1.2.3", "0x7f.1", "2130706433", "h:080",    "h:",        "h:0",   "h:65536",
    "u@h",         "u:p@h", "-h",     "h.",         "h..x",     "例子.测试", "[::1]", "[::1]:8080",
    "bad host",    "h%41",  "",       "h:99999",    "1.2.3.4.", "a.1",       "1a.b2", "h:1x"};
constexpr const char* kSegments[] = {"a",     "img",  "001.jpg", "00002.png", "p",   "a.JPG",
                                     "ü.jpg", "中文", "第 1 张", "x%2Fy",     "~u",  "g;x=1",
                                     "-",     "_",    "..a",     "a..",       "...", "a b"};
constexpr const char* kEdgeSegments[] = {".",   "..",    "",    "%2e",         "%2E%2E", "%zz",
                                         "[x]", "@",     "a:b", "!$&'()*+,;=", "\\",     "\"",
                                         "<>",  "^`{|}", "é",   "#",           "?"};
constexpr const char* kTails[] = {"",    "",       "",      "?",      "?q",     "?a=1&b=/x/../y",
                                  "?#",  "#",      "#f",    "?q#f",   "#f?x#y", "??",
                                  "?q?", "#/../x", "?x=中", "?x=%20", "#a b"};
constexpr const char* kRelativeStarts[] = {
    "",  "",   "",     "./",  "../",  "../../",       "",  "",  "",   "../", "/",   "/", "./../",
    ".", "..", "././", ".//", "..//", "../../../../", "/", "/", "//", "/./", "/../"};
constexpr const char* kBases[] = {"http://a/b/c/d;p?q",
                                  "https://Www.Example.com:8443/gallery/2024/05/index.html?page=2",
                                  "http://h",
                                  "http://h/a/b.php?x=1/2",
                                  "http://127.0.0.1:8080/g/1.html",
                                  "http://h/相册/第 1 页.html",
                                  "http://u:p@h/a//b/c.html",
                                  "http://例子.测试/a/b/",
                                  "http://h:080/a/%2e%2e/b",
                                  "ftp://h/a/b",
                                  "http:/%E/",
                                  "http:/\x7f",
                                  "http://h//x",
                                  "http://h///a//b/",
                                  "http://[::1]:8080/a/b",
                                  "not an address"};

template <typename T, size_t N>
const char* Pick(std::mt19937& random, const T (&pieces)[N]) {
  return pieces[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

// One piece of ordinary, or now and then (one in oneIn) one of edge.
template <size_t N, size_t M>
const char* PickPiece(std::mt19937& random, const char* const (&ordinary)[N],
                      const char* const (&edge)[M], int oneIn) {
  return std::uniform_int_distribution<int>(1, oneIn)(random) == 1 ? Pick(random, edge)
                                                                   : Pick(random, ordinary);
}

// A reference of the pieces: absolute, network-path, root-relative or relative, with one to
// four segments, sometimes a trailing "/", a tail, and blanks around it.
std::string MakeReference(std::mt19937& random) {
  std::string reference;
  const int kind = std::uniform_int_distribution<int>(0, 9)(random);
  if (kind <= 1) {
    reference =
        std::string(std::uniform_int_distribution<int>(0, 2)(random) == 0 ? Pick(random, kSchemes)
                                                                          : "http://") +
        PickPiece(random, kAuthorities, kEdgeAuthorities, 3) + "/";
  } else if (kind == 2) {
    reference = std::string("//") + PickPiece(random, kAuthorities, kEdgeAuthorities, 3) + "/";
  } else {
    reference = Pick(random, kRelativeStarts);
  }
  const int segments = std::uniform_int_distribution<int>(kind <= 2 ? 0 : 1, 4)(random);
  for (int i = 0; i < segments; ++i) {
    if (i > 0) {
      reference += '/';
    }
    reference += PickPiece(random, kSegments, kEdgeSegments, 8);
  }
  if (std::uniform_int_distribution<int>(0, 5)(random) == 0) {
    reference += '/';
  }
  if (kind <= 2 && segments == 0 && std::uniform_int_distribution<int>(0, 1)(random) == 0) {
    reference.pop_back();  // "http://host" with no path
  }
  if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
    reference += Pick(random, kTails);
  }
  if (std::uniform_int_distribution<int>(0, 19)(random) == 0) {
    reference = " \n" + reference + "\t ";
  }
  return reference;
}

// A table of generated references against every base: wherever the plain references' way takes
// one, its result is libcurl's, and the resolution gives libcurl's result for all of them.
TEST(ResolveUrlReference, PlainReferencesResolveAsLibcurlDoes) {
  constexpr size_t kReferences = 290000;
  std::mt19937 random(20261219);
  size_t plainCount = 0;
  size_t mismatches = 0;
  std::u16string plain;
  for (size_t i = 0; i < kReferences; ++i) {
    const std::string baseText = kBases[i % std::size(kBases)];
    const std::string referenceText = MakeReference(random);
    const std::u16string base = FromUtf8(baseText);
    const std::u16string reference = FromUtf8(referenceText);
    const std::u16string expected = ResolveUrlReferenceByLibrary(base, reference);
    const bool taken = ResolvePlainUrlReference(base, reference, plain);
    plainCount += taken ? 1 : 0;
    const std::u16string resolved = ResolveUrlReference(base, reference);
    if ((taken && plain != expected) || resolved != expected) {
      if (++mismatches <= 20) {
        ADD_FAILURE() << "base " << baseText << ", reference \"" << referenceText << "\": libcurl "
                      << ToUtf8(expected) << ", plain " << (taken ? ToUtf8(plain) : "(not taken)")
                      << ", resolved " << ToUtf8(resolved);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // At least 100,000 of them are plain, and the rest go to libcurl.
  EXPECT_GE(plainCount, 100000u);
  EXPECT_LT(plainCount, kReferences);
}

}  // namespace
}  // namespace tarnwick
