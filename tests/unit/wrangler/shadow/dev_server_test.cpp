// The generated managed wrapper, started by the real `wrangler dev` on the
// wrapper test project with a stand-in package: the worker answers through
// the wrapper, WebSocket upgrades pass through, static assets are served,
// and the wrapper's own reports reach the package.

#include "wrangler/shadow/shadow_setup.hpp"
#include "wrangler/shadow/start_vars.hpp"

#include "support/child_process.hpp"
#include "support/component.hpp"
#include "support/temp_dir.hpp"
#include "unit/wrangler/shadow/e2e_support.hpp"
#include "unit/wrangler/shadow/http_probe.hpp"
#include "unit/wrangler/shadow/scoped_env.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tollbrook::wrangler::shadow {
namespace {

using namespace tollbrook::testing;
using namespace std::chrono_literals;

// `wrangler dev` in its own process group, stopped with everything it
// started when the test ends, however it ends.
class DevServer {
 public:
  DevServer(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::filesystem::path& log_path)
      : process_(argv, environment_with(extra_env), log_path), log_path_(log_path) {}

  bool started() const { return process_.started(); }
  bool exited() { return process_.exited(); }
  std::string log() const { return read_text(log_path_); }

 private:
  GroupProcess process_;
  std::filesystem::path log_path_;
};

// Polls until `check` holds or the wait runs out.
template <class Check>
bool eventually(Check check, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (check())
      return true;
    std::this_thread::sleep_for(250ms);
  }
  return false;
}

class WranglerDevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wrangler_ = npm_tool("wrangler");
    if (!wrangler_)
      TB_COMPONENT_MISSING("wrangler is not installed in " << node_modules_dir()
                                                           << " (npm ci in tests/e2e)");
  }

  std::optional<std::filesystem::path> wrangler_;
  TempDir temp_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The start's values, written into the wrapper folder as a start writes them.
const StartVars kVars = new_start_vars("dev-nonce", {"tollbrook://localhost"});

Headers with_secret(Headers headers = {}) {
  headers.emplace_back("X-Tollbrook-Secret", kVars.secret);
  return headers;
}

nlohmann::json records(std::uint16_t port) {
  const auto reply = http_request(port, "GET", "/__tollbrook/records", with_secret());
  return reply.status == 200 ? nlohmann::json::parse(reply.body) : nlohmann::json::object();
}

TEST_F(WranglerDevTest, ManagedWrapperServesTheProjectThroughTheWrapper) {
  const auto home = temp_.path() / "home";
  std::filesystem::create_directories(home);
  ScopedEnv home_env("HOME", home.string());
  ScopedEnv api_env("TOLLBROOK_API_PATH", (e2e_dir() / "stand-in-api/src/index.ts").string());
  const auto project = copy_fixture_project(temp_.path() / "project");

  auto shadow_dir = prepare_wrapper_folder(project, WrapperMode::Managed);
  ASSERT_TRUE(shadow_dir.ok()) << shadow_dir.error().display();
  auto setup = write_wrapper_files(*shadow_dir, project, project / "wrangler.toml",
                                   fixture_project_config(), temp_.path(), WrapperMode::Managed);
  ASSERT_TRUE(setup.ok()) << setup.error().display();
  ASSERT_TRUE(write_start_vars(*shadow_dir, kVars).ok());

  const auto port = free_port();
  std::vector<std::string> argv{wrangler_->string()};
  for (auto& arg : setup->get_wrangler_args(project / "wrangler.toml", port))
    argv.push_back(arg);
  DevServer server(argv,
                   {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                    "WRANGLER_SEND_METRICS=false", "CI=true", "NO_COLOR=1"},
                   temp_.path() / "wrangler.log");
  ASSERT_TRUE(server.started());
  const bool healthy = eventually(
      [&] {
        return server.exited() ||
               http_request(port, "GET", "/__tollbrook/health", with_secret()).status == 200;
      },
      120s);
  ASSERT_TRUE(healthy && !server.exited()) << server.log();

  // The user's worker answers through the wrapper, with vars and .dev.vars.
  auto hello = http_request(port, "GET", "/hello");
  EXPECT_EQ(hello.status, 200) << server.log();
  EXPECT_EQ(hello.body, "hello from-dev-vars");

  // A request body reaches the user's handler and is captured for the log.
  auto echo = http_request(port, "POST", "/echo", {{"Content-Type", "text/plain"}}, "ping body");
  EXPECT_EQ(echo.body, "ping body");

  // Static assets of a relative [assets] directory are served.
  auto asset = http_request(port, "GET", "/");
  EXPECT_EQ(asset.status, 200);
  EXPECT_NE(asset.body.find("static asset"), std::string::npos);

  // A failing handler becomes a 500 with the error text.
  auto thrown = http_request(port, "GET", "/throw");
  EXPECT_EQ(thrown.status, 500);
  EXPECT_NE(thrown.body.find("boom"), std::string::npos);

  // The wrapper hands the API the start's values, and the API answers only
  // callers that send the secret.
  auto health = http_request(port, "GET", "/__tollbrook/health", with_secret());
  EXPECT_NE(health.body.find("\"dev-nonce\""), std::string::npos) << health.body;
  EXPECT_EQ(http_request(port, "GET", "/__tollbrook/health").status, 403);

  // The trigger route runs the scheduled handler for local callers only.
  const Headers json_type = with_secret({{"Content-Type", "application/json"}});
  auto trigger = http_request(port, "POST", "/__tollbrook/crons/trigger", json_type,
                              R"({"cron":"1 2 * * *"})");
  EXPECT_EQ(trigger.status, 200) << trigger.body;
  auto last = http_request(port, "GET", "/last-cron");
  EXPECT_EQ(last.body, "1 2 * * *") << last.status << last.head;
  auto missing = http_request(port, "POST", "/__tollbrook/crons/trigger", json_type, "{}");
  EXPECT_EQ(missing.status, 400) << missing.head << missing.body;
  auto forwarded = http_request(
      port, "POST", "/__tollbrook/crons/trigger",
      with_secret({{"Content-Type", "application/json"}, {"X-Forwarded-For", "1.2.3.4"}}),
      R"({"cron":"3 4 * * *"})");
  EXPECT_EQ(forwarded.status, 403);
  auto without_secret =
      http_request(port, "POST", "/__tollbrook/crons/trigger",
                   {{"Content-Type", "application/json"}}, R"({"cron":"3 4 * * *"})");
  EXPECT_EQ(without_secret.status, 403);
  EXPECT_EQ(http_request(port, "GET", "/last-cron").body, "1 2 * * *");

  // /__scheduled runs the handler with the caller's cron string: a tunnelled
  // or rebinding caller, or another site's page (a no-cors fetch or an <img>
  // sends no Origin, but the browser names the site), is refused; a plain
  // local curl is not.
  const Headers foreign_callers[] = {
      {{"Sec-Fetch-Site", "cross-site"},
       {"Sec-Fetch-Mode", "no-cors"},
       {"Sec-Fetch-Dest", "image"}},
      {{"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "no-cors"}},
      {{"Sec-Fetch-Site", "Cross-Site "}},
      {{"Host", "tunnel.example.com"}},
      {{"Origin", "http://evil.example"}},
      {{"X-Forwarded-For", "1.2.3.4"}},
      {{"Host", "evil.example:" + std::to_string(port)},
       {"Origin", "http://evil.example"},
       {"X-Forwarded-For", "1.2.3.4"},
       {"Cf-Ray", "1"}},
  };
  for (const auto& headers : foreign_callers) {
    auto refused = http_request(port, "GET", "/__scheduled?cron=6+6+*+*+*", headers);
    EXPECT_EQ(refused.status, 403) << headers.front().first << ": " << refused.body;
  }
  EXPECT_EQ(http_request(port, "GET", "/last-cron").body, "1 2 * * *");
  auto scheduled = http_request(port, "GET", "/__scheduled");
  EXPECT_EQ(scheduled.status, 200) << scheduled.body;
  EXPECT_EQ(http_request(port, "GET", "/last-cron").body, "* * * * *");
  auto chosen = http_request(port, "GET", "/__scheduled?cron=5+6+*+*+*",
                             {{"Host", "localhost:" + std::to_string(port)}});
  EXPECT_EQ(chosen.status, 200) << chosen.body;
  EXPECT_EQ(http_request(port, "GET", "/last-cron").body, "5 6 * * *");
  // Typed into the address bar, or sent by a page of this dev server itself.
  const std::pair<const char*, const char*> own_callers[] = {{"none", "7 7 * * *"},
                                                             {"same-origin", "8 8 * * *"}};
  for (const auto& [site, cron] : own_callers) {
    std::string query = cron;
    std::replace(query.begin(), query.end(), ' ', '+');
    auto own = http_request(port, "GET", "/__scheduled?cron=" + query, {{"Sec-Fetch-Site", site}});
    EXPECT_EQ(own.status, 200) << site << ": " << own.body;
    EXPECT_EQ(http_request(port, "GET", "/last-cron").body, cron) << site;
  }

  // With profiling on, binding calls are traced, and a D1 batch of traced
  // statements still runs.
  auto enable = http_request(port, "POST", "/__tollbrook/traces/profiling/enable", json_type, "{}");
  ASSERT_EQ(enable.status, 200) << enable.body << server.log();
  auto d1 = http_request(port, "GET", "/d1");
  EXPECT_EQ(d1.status, 200) << d1.body << server.log();
  EXPECT_EQ(nlohmann::json::parse(d1.body, nullptr, false)["row"]["value"], 42) << d1.body;
  EXPECT_EQ(http_request(port, "GET", "/do").status, 200);
  EXPECT_EQ(http_request(port, "GET", "/queue").body, "sent");

  // A WebSocket upgrade comes back as 101 and the socket works.
  {
    Socket socket(port);
    ASSERT_TRUE(socket.connected());
    ASSERT_TRUE(socket.send_all("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n"));
    const auto head = socket.read_until("\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
    // One masked text frame "hi" (mask 0), answered with "echo:hi".
    ASSERT_TRUE(socket.send_all(std::string("\x81\x82\0\0\0\0hi", 8)));
    const auto frame = socket.read_until("echo:hi");
    EXPECT_NE(frame.find("echo:hi"), std::string::npos);
    // A clean close (masked close frame, code 1000) before the socket goes.
    socket.send_all(std::string("\x88\x82\0\0\0\0\x03\xe8", 8));
    socket.read_until("\x88");
  }

  const bool reported = eventually([&] {
    const auto seen = records(port);
    return seen.is_object() && seen.value("traces", nlohmann::json::array()).size() >= 4 &&
           !seen.value("queues", nlohmann::json::array()).empty() &&
           seen.value("crons", nlohmann::json::array()).size() >= 2;
  });
  const auto seen = records(port);
  EXPECT_TRUE(reported) << seen.dump(2) << server.log();
  std::set<std::string> operations;
  for (const auto& trace : seen["traces"])
    operations.insert(trace.value("type", "") + ":" + trace.value("operation", ""));
  for (const char* expected : {"d1:batch", "d1:first", "do:fetch", "queue:send"})
    EXPECT_TRUE(operations.count(expected)) << expected << " in " << seen["traces"].dump();

  std::map<std::string, nlohmann::json> logs;
  for (const auto& log : seen["logs"])
    logs[log.value("path", "")] = log;
  EXPECT_EQ(logs["/echo"]["requestBody"], "ping body");
  EXPECT_EQ(logs["/ws"]["status"], 101);
  EXPECT_EQ(logs["/throw"]["status"], 500);
  EXPECT_EQ(logs.count("/__tollbrook/health"), 0u);
  // wrangler prints its bindings and variables at start; the secret is none of them.
  EXPECT_EQ(server.log().find(kVars.secret), std::string::npos);
  if (HasFailure())
    ADD_FAILURE() << server.log();
}

}  // namespace
}  // namespace tollbrook::wrangler::shadow
