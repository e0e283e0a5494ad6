#include "net/proxy_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/http_fetcher.h"
#include "net/network.h"
#include "tests/support/http_test_server.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::TestRequest;
using test::TestResponse;

TEST(ProxyAddressText, AcceptsTheUsualFormsOnly) {
  struct Case {
    const char* text;
    bool good;
    const char* scheme = "";
    const char* host = "";
    uint16_t port = 0;
    const char* user = "";
    const char* password = "";
  };
  const Case cases[] = {
      {"http://proxy.example.test:8080", true, "http", "proxy.example.test", 8080, "", ""},
      {"HTTP://Proxy.Example.Test:3128/", true, "http", "proxy.example.test", 3128, "", ""},
      {"10.1.2.3:3128", true, "http", "10.1.2.3", 3128, "", ""},
      {"socks5://127.0.0.1:1080", true, "socks5", "127.0.0.1", 1080, "", ""},
      {"socks5h://me:p%40ss%3Aword@gate.test:1080", true, "socks5h", "gate.test", 1080, "me",
       "p@ss:word"},
      {"http://me@gate.test:80", true, "http", "gate.test", 80, "me", ""},
      {"http://[::1]:8118", true, "http", "::1", 8118, "", ""},
      {"http://proxy.example.test", false},  // no port
      {"proxy.example.test", false},
      {"http://proxy.example.test:0", false},
      {"http://proxy.example.test:65536", false},
      {"http://proxy.example.test:80x", false},
      {"https://proxy.example.test:443", false},  // the login browser cannot use one
      {"socks4://proxy.example.test:1080", false},
      {"ftp://proxy.example.test:21", false},
      {"http://proxy example.test:80", false},
      {"http://proxy.example.test:80/path", false},
      {"http://:pw@proxy.example.test:80", false},  // a password without a user
      {"http://me:%zz@proxy.example.test:80", false},
      {"http://me:a%0Ab@proxy.example.test:80", false},
      {"http://[::1:8118", false},
      {"http://::1:8118", false},
      {":8080", false},
  };
  for (const Case& c : cases) {
    ProxyAddress address;
    address.host = "untouched";
    ASSERT_EQ(ParseProxyAddress(c.text, address), c.good) << c.text;
    if (!c.good) {
      EXPECT_EQ(address.host, "untouched") << c.text;
      continue;
    }
    EXPECT_EQ(address.scheme, c.scheme) << c.text;
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
    EXPECT_EQ(address.user, c.user) << c.text;
    EXPECT_EQ(address.password, c.password) << c.text;
  }
}

// A loopback server standing in for a proxy (it gets requests in absolute form) next to a
// loopback site that is reached directly.
class ProxyTest : public testing::Test {
 protected:
  void SetUp() override {
    proxy_.Route("http://pictures.tarnwick.invalid/a.jpg",
                 [](const TestRequest&, TestResponse& response) {
                   response.body = "through the proxy";
                   response.contentType = "image/jpeg";
                 });
    site_.Serve("/direct.html", "direct");
  }
  bool Get(const std::string& url, std::string* body = nullptr) {
    HttpRequest request(std::u16string(url.begin(), url.end()), u"", 5000);
    request.retryDelaySec = 0;
    HttpFetcher fetcher;
    const bool good = Fetch(session_, request, fetcher);
    if (body != nullptr) {
      *body = fetcher.body;
    }
    return good;
  }

  HttpTestServer proxy_;
  HttpTestServer site_;
  NetworkSession session_;  // ends first: the servers then end at once
};

TEST_F(ProxyTest, ConfiguredProxyCarriesEveryRequestButLoopbackOnes) {
  ASSERT_TRUE(session_.SetProxy("http://me:s%3Acret@127.0.0.1:" + std::to_string(proxy_.Port())));
  EXPECT_TRUE(session_.Proxy().usable);
  std::string body;
  ASSERT_TRUE(Get("http://pictures.tarnwick.invalid/a.jpg", &body));
  EXPECT_EQ(body, "through the proxy");
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "http://pictures.tarnwick.invalid/a.jpg");
  EXPECT_EQ(seen[0].Header("Proxy-Authorization"), "Basic bWU6czpjcmV0");  // me:s:cret

  // Loopback addresses are never sent to a proxy, as in the login browser.
  ASSERT_TRUE(Get(site_.Url("/direct.html"), &body));
  EXPECT_EQ(body, "direct");
  ASSERT_TRUE(Get(site_.Url("/direct.html", "localhost"), &body));
  EXPECT_EQ(proxy_.Requests().size(), 1u);
}

TEST_F(ProxyTest, UnusableSettingFailsEveryFetchUntilReplaced) {
  EXPECT_FALSE(session_.SetProxy("proxy.example.test"));
  EXPECT_FALSE(session_.Proxy().usable);
  EXPECT_EQ(session_.Proxy().text, "proxy.example.test");
  EXPECT_FALSE(Get(site_.Url("/direct.html")));
  EXPECT_FALSE(Get("http://pictures.tarnwick.invalid/a.jpg"));
  EXPECT_EQ(site_.RequestCount("/direct.html"), 0u);
  EXPECT_TRUE(proxy_.Requests().empty());

  EXPECT_TRUE(session_.SetProxy(""));
  EXPECT_TRUE(Get(site_.Url("/direct.html")));
}

// Without a setting the environment's proxy applies.
TEST_F(ProxyTest, EmptySettingUsesTheEnvironment) {
  ASSERT_TRUE(session_.SetProxy(""));
  const std::string noProxy = std::getenv("no_proxy") != nullptr ? std::getenv("no_proxy") : "";
  unsetenv("no_proxy");
  setenv("http_proxy", proxy_.BaseUrl().c_str(), 1);
  std::string body;
  const bool good = Get("http://pictures.tarnwick.invalid/a.jpg", &body);
  unsetenv("http_proxy");
  setenv("no_proxy", noProxy.c_str(), 1);
  ASSERT_TRUE(good);
  EXPECT_EQ(body, "through the proxy");
}

}  // namespace
}  // namespace tarnwick
