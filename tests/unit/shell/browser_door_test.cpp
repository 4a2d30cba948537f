#include "shell/assets/asset_store.hpp"
#include "shell/browser/browser_server.hpp"
#include "shell/context.hpp"
#include "shell/shell_core.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace tollbrook::shell {
namespace {

// A real server on a free loopback port, stopped even when a test fails.
class BrowserDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = server_.start(std::nullopt, token_);
    ASSERT_TRUE(port.ok());
    port_ = *port;
  }
  void TearDown() override { server_.stop(); }

  httplib::Result post(const std::string& name, const httplib::Headers& headers) {
    httplib::Client client("127.0.0.1", port_);
    return client.Post(("/ipc/" + name).c_str(), headers, "{}", "application/json");
  }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }

  AppContext context_ = create_context(embedded_asset_table());
  ShellCore core_{context_, nullptr, "/nonexistent"};
  AssetStore assets_{context_.assets, shell_info_json(false)};
  EventStreams streams_;
  BrowserServer server_{core_.bridge(), assets_, streams_};
  std::string token_ = random_token();
  std::uint16_t port_ = 0;
};

TEST_F(BrowserDoor, BridgeRequestsPassOnlyWithTokenOwnHostAndNoForeignOrigin) {
  struct Case {
    const char* what;
    bool send_token;
    std::string token;
    std::string host;
    std::string origin;
    int status;
  };
  const std::string host = own_host();
  const Case cases[] = {
      {"no token", false, "", host, "", 401},
      {"wrong token", true, std::string(64, 'a'), host, "", 401},
      {"short token", true, token_.substr(0, 10), host, "", 401},
      {"foreign host", true, token_, "evil.example:" + std::to_string(port_), "", 403},
      {"other port", true, token_, "127.0.0.1:1", "", 403},
      {"foreign origin", true, token_, host, "http://evil.example", 403},
      {"null origin", true, token_, host, "null", 403},
      {"right token", true, token_, host, "", 200},
      {"right token and own origin", true, token_, host, "http://" + host, 200},
      {"localhost name", true, token_, "localhost:" + std::to_string(port_), "", 200},
  };
  for (const Case& c : cases) {
    httplib::Headers headers = {{"Host", c.host}};
    if (c.send_token)
      headers.emplace("X-Tollbrook-Token", c.token);
    if (!c.origin.empty())
      headers.emplace("Origin", c.origin);
    auto res = post("plugin%3Aapp%7Cversion", headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(res->body, "\"0.5.8\"");
    }
  }
}

TEST_F(BrowserDoor, AnswersCommandsAndErrorsAsJson) {
  const httplib::Headers headers = {{"X-Tollbrook-Token", token_}};
  auto unknown = post("no_such_command", headers);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "\"command no_such_command not found\"");
  auto refused = post("plugin%3Aprocess%7Cexit", headers);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("not allowed"), std::string::npos);
}

TEST_F(BrowserDoor, PagesNeedOwnHostButNoTokenAndCarryThePolicy) {
  httplib::Client client("127.0.0.1", port_);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
  auto route = client.Get("/settings");
  ASSERT_TRUE(route);
  EXPECT_EQ(route->status, 200);
  auto rebound = client.Get("/", {{"Host", "attacker.example"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
}

TEST_F(BrowserDoor, EventStreamNeedsTheTokenAndDeliversEvents) {
  httplib::Client client("127.0.0.1", port_);
  auto refused = client.Get("/ipc/events?token=wrong");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  std::string received;
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", port_);
    stream.Get(("/ipc/events?token=" + token_).c_str(), [&](const char* data, size_t size) {
      received.append(data, size);
      return received.find("data: ") == std::string::npos;
    });
  });
  for (int i = 0; i < 200 && streams_.count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  streams_.emit("wrangler-config-changed", {{"projectPath", "/p"}});
  reader.join();
  EXPECT_NE(
      received.find(R"(data: {"event":"wrangler-config-changed","payload":{"projectPath":"/p"}})"),
      std::string::npos);
}

TEST(DoorCheck, ComparesTokensWholly) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_FALSE(same_secret("", ""));
  EXPECT_EQ(random_token().size(), 64u);
  EXPECT_NE(random_token(), random_token());
}

}  // namespace
}  // namespace tollbrook::shell
