/*
 * Runs JsonRpcClient against local HTTP and TLS servers and checks how each outcome is sorted: a
 * result, a fault reported by the server, no usable reply, or a cancelled call. The requests
 * recorded by the server show what was really sent. Each test that makes calls creates its
 * NetworkSession first, so it outlives the servers and clients declared after it. The last test
 * needs no server and checks how addresses are cleaned for messages.
 */
#include "net/json_rpc_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/network.h"
#include "tests/support/http_test_server.h"
#include "tests/support/tls_test_server.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::TestRequest;
using test::TestResponse;

// The client posts one JSON-RPC 2.0 request and reads the server's answer of each kind.
TEST(JsonRpcClientTest, AnswersResultsFaultsAndWhatIsNoReply) {
  NetworkSession session;
  HttpTestServer server;
  server.Route("/rpc", [](const TestRequest& request, TestResponse& response) {
    const nlohmann::json call = nlohmann::json::parse(request.body);
    response.contentType = "application/json";
    const std::string method = call.at("method");
    const nlohmann::json id = call.at("id");
    if (method == "echo") {
      response.body =
          nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"result", call["params"]}}.dump();
    } else if (method == "fault") {
      // The fault comes with an HTTP error status, yet the client must report the code and message
      // in the body, not "HTTP 400".
      response.status = 400;
      response.body =
          nlohmann::json{
              {"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", 1}, {"message", "Unauthorized"}}}}
              .dump();
    } else if (method == "html") {
      response.status = 502;
      response.contentType = "text/html";
      response.body = "<h1>Bad gateway</h1>";
    } else {
      // The object is never closed, so the answer cannot be parsed and must count as no reply.
      response.body = "{\"jsonrpc\":\"2.0\"";
    }
  });
  JsonRpcClient client(server.Url("/rpc"), JsonRpcOptions{});

  const JsonRpcReply echo = client.Call("echo", {"token:abc", {{"k", "值"}}});
  ASSERT_TRUE(echo.Ok()) << echo.message;
  EXPECT_EQ(echo.result, (nlohmann::json{"token:abc", {{"k", "值"}}}));
  const TestRequest sent = server.Requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(sent.body).at("jsonrpc"), "2.0");

  // Spelled json::array because braces around a single value may yield the value itself instead of
  // a list of one.
  const JsonRpcReply fault = client.Call("fault", nlohmann::json::array({"token:abc"}));
  EXPECT_EQ(fault.status, RpcStatus::kFault);
  EXPECT_EQ(fault.code, 1);
  EXPECT_EQ(fault.message, "Unauthorized");

  const JsonRpcReply html = client.Call("html", nlohmann::json::array({"token:abc"}));
  EXPECT_EQ(html.status, RpcStatus::kUnreachable);
  EXPECT_EQ(html.message, "HTTP 502");

  const JsonRpcReply cut = client.Call("cut", nlohmann::json::array({"token:abc"}));
  EXPECT_EQ(cut.status, RpcStatus::kUnreachable);
  // Nothing of a request (the token among the parameters) goes into a message.
  for (const JsonRpcReply* reply : {&fault, &html, &cut}) {
    // "abc" is the part of the token that would give a leak away.
    EXPECT_EQ(reply->message.find("abc"), std::string::npos) << reply->message;
  }
  // All of it on one kept connection.
  EXPECT_EQ(server.ConnectionCount(), 1u);
  session.CloseIdleConnections();
}

TEST(JsonRpcClientTest, NoServerAndACancelledCallAnswerAtOnce) {
  NetworkSession session;
  std::string url;
  {
    // The block destroys the server at its end, which leaves an address where nobody listens any
    // more.
    HttpTestServer gone;
    url = gone.Url("/rpc");
  }
  JsonRpcClient client(url, JsonRpcOptions{});
  const JsonRpcReply refused = client.Call("x", nlohmann::json::array());
  EXPECT_EQ(refused.status, RpcStatus::kUnreachable);
  EXPECT_FALSE(refused.message.empty());

  HttpTestServer slow;
  slow.Route("/rpc", [](const TestRequest&, TestResponse& response) {
    response.stallBeforeHeaders = true;
  });
  JsonRpcClient stalled(slow.Url("/rpc"), JsonRpcOptions{});
  CancelToken cancel;
  // Call blocks the test's own thread, so the cancellation has to come from another one. The pause
  // gives the call time to reach the stalled server.
  std::thread stopper([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Cancel();
  });
  const JsonRpcReply cancelled = stalled.Call("x", nlohmann::json::array(), &cancel);
  // Joined before the checks, as the thread holds a reference to cancel.
  stopper.join();
  EXPECT_EQ(cancelled.status, RpcStatus::kCancelled);
  slow.ReleaseStalls();
}

// An https daemon's certificate is verified: a self-signed one is refused unless the client
// was told to accept it.
TEST(JsonRpcClientTest, SelfSignedServerIsRefusedUnlessInsecureIsAsked) {
  NetworkSession session;
  test::TlsTestServer server(R"({"jsonrpc":"2.0","id":"1","result":"1.36.0"})", "application/json");
  JsonRpcClient verified(server.Url("/jsonrpc"), JsonRpcOptions{});
  const JsonRpcReply refused = verified.Call("aria2.getVersion", nlohmann::json::array());
  EXPECT_EQ(refused.status, RpcStatus::kUnreachable);
  EXPECT_FALSE(refused.message.empty());
  // The same server is used again, so only the option can explain the different outcome.
  JsonRpcClient insecure(server.Url("/jsonrpc"), JsonRpcOptions{true});
  const JsonRpcReply accepted = insecure.Call("aria2.getVersion", nlohmann::json::array());
  ASSERT_TRUE(accepted.Ok()) << accepted.message;
  EXPECT_EQ(accepted.result, "1.36.0");
}

TEST(JsonRpcClientTest, CredentialsAreTakenOutOfAddressesForMessages) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://127.0.0.1:6800/jsonrpc", "http://127.0.0.1:6800/jsonrpc"},
      {"https://me:pw@host.lan:6800/jsonrpc", "https://host.lan:6800/jsonrpc"},
      {"http://a@b@host/x?y=@z", "http://host/x?y=@z"},
      {"http://host/p@q", "http://host/p@q"},
  };
  // In the third row the user part runs to the last "@" before the path, so "a@b@" goes, while an
  // "@" in a query or path stays.
  for (const auto& c : cases) {
    EXPECT_EQ(UrlWithoutCredentials(c.url), c.shown) << c.url;
  }
}

}  // namespace
}  // namespace tarnwick
