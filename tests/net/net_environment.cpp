#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "net/network.h"

namespace tarnwick {
namespace {

// The first network session of the test program, made before any test starts a thread (it sets
// up the HTTP library, net/network.h) and kept until the end; each test makes its own sessions
// beside it. No proxy stands between them and the loopback test servers.
class NetEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    setenv("no_proxy", "*", 1);
    session_ = std::make_unique<NetworkSession>();
    ASSERT_TRUE(session_->Ready());
  }
  void TearDown() override { session_.reset(); }

 private:
  std::unique_ptr<NetworkSession> session_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new NetEnvironment);

}  // namespace
}  // namespace tarnwick
