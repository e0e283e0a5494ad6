// The address resolution a run uses, chosen by [pages] address_resolution of "tarnwick.ini".
#include <gtest/gtest.h>

#include <string>

#include "job/page_loop.h"
#include "settings/app_config.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// Runs a table of picture addresses through two resolvers, one chosen by a default AppConfig and
// one by parsed ini text, and compares both results with the row's expected addresses.
struct Case {
  const char* address;
  const char* standard;    // the default
  const char* folderJoin;  // address_resolution = folder
};

TEST(AddressResolution, TheKeyChoosesTheResolver) {
  constexpr char16_t kPage[] = u"http://h/a/b.html";
  const Case cases[] = {
      {"img/1.jpg", "http://h/a/img/1.jpg", "http://h/a/img/1.jpg"},
      {"/img/1.jpg", "http://h/img/1.jpg", "http://h/a/img/1.jpg"},
      {"", "http://h/a/b.html", "http://h/a/"},
      {"//cdn/x.jpg", "http://cdn/x.jpg", "http://h/a//cdn/x.jpg"},
      {"HTTP://x/y.jpg", "http://x/y.jpg", "http://h/a/HTTP://x/y.jpg"},
      {"../c/2.jpg", "http://h/c/2.jpg", "http://h/a/../c/2.jpg"},
      {"https://x/y.jpg", "https://x/y.jpg", "https://x/y.jpg"},
  };
  // Taken from an untouched AppConfig, so changing the default breaks this test.
  const AddressResolver standard = ResolverFor(AppConfig{}.addressResolution);
  const AddressResolver folder =
      ResolverFor(ParseAppConfig("[pages]\naddress_resolution = folder\n").addressResolution);
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(standard(kPage, FromUtf8(c.address))), c.standard) << c.address;
    EXPECT_EQ(ToUtf8(folder(kPage, FromUtf8(c.address))), c.folderJoin) << c.address;
  }
}

}  // namespace
}  // namespace tarnwick
