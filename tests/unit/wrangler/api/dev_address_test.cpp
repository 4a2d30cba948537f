/*
 * Checks how a dev server's address is derived from its port, bind address and protocol, and that
 * a project's API client takes its settings from the process manager. The first test feeds a table
 * straight to dev_server_address. The other two insert ProjectProcess entries under a project path
 * and then build a ProjectContext from that same path, so the entry has to be in place before the
 * context is made.
 */
#include "wrangler/dev_address.hpp"
#include "services/context.hpp"

#include "stub_server.hpp"

#include <gtest/gtest.h>

namespace tollbrook::wrangler {
namespace {

TEST(DevServerAddress, OwnSchemeAndAddressWithALoopbackHost) {
  struct Case {
    std::optional<std::string> ip;
    std::optional<std::string> protocol;
    std::string origin;
    std::optional<std::string> host_header;
    bool verify_tls;
  } cases[] = {
      {std::nullopt, std::nullopt, "http://127.0.0.1:8787", std::nullopt, false},
      {"0.0.0.0", "https", "https://127.0.0.1:8787", std::nullopt, false},
      {"::", std::nullopt, "http://127.0.0.1:8787", std::nullopt, false},
      {"::1", "http", "http://[::1]:8787", std::nullopt, false},
      {"localhost", std::nullopt, "http://localhost:8787", std::nullopt, false},
      {"127.0.0.2", std::nullopt, "http://127.0.0.2:8787", std::nullopt, false},
      // Bound elsewhere: reached there, asked with a Host the API accepts.
      {"192.168.1.5", "https", "https://192.168.1.5:8787", "127.0.0.1:8787", true},
      // Text that is no address never reaches the URL.
      {"evil.example/x?y", std::nullopt, "http://127.0.0.1:8787", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto address = dev_server_address(8787, c.ip, c.protocol);
    EXPECT_EQ(address.origin, c.origin) << c.ip.value_or("-");
    EXPECT_EQ(address.host_header, c.host_header) << c.ip.value_or("-");
    EXPECT_EQ(address.verify_tls, c.verify_tls) << c.ip.value_or("-");
  }
}

TEST(DevServerAddress, ProjectContextUsesTheServersOwnScheme) {
  auto manager = create_process_manager();
  {
    // The inner block ends the guard's life before from_string is handed the same manager, so the
    // lock is not held while the contexts are built.
    auto guard = manager->lock();
    ProjectProcess entry;
    entry.port = 9443;
    entry.ready = true;
    entry.ip = "0.0.0.0";
    entry.local_protocol = "https";
    (*guard)->insert("/a/secure", std::move(entry));
    (*guard)->insert("/a/plain", {8787, true});
  }
  auto secure = services::context::ProjectContext::from_string("/a/secure", manager);
  ASSERT_TRUE(secure.ok());
  EXPECT_EQ(secure->client.base_url(), "https://127.0.0.1:9443/__tollbrook");
  auto plain = services::context::ProjectContext::from_string("/a/plain", manager);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->client.base_url(), "http://127.0.0.1:8787/__tollbrook");
}

// The context's client sends the secret the project's server was started with.
TEST(DevServerAddress, ProjectContextSendsTheServersSecret) {
  testing::StubServer server;
  server.reply(200, R"({"success":true})");
  auto manager = create_process_manager();
  {
    auto guard = manager->lock();
    ProjectProcess entry;
    // The entry carries the stub's real port, so the context's client talks to the stub and the
    // header can be read there.
    entry.port = server.port();
    entry.ready = true;
    entry.secret = "the-start-secret";
    (*guard)->insert("/a/project", std::move(entry));
  }
  auto context = services::context::ProjectContext::from_string("/a/project", manager);
  ASSERT_TRUE(context.ok());
  ASSERT_TRUE(context->client.kv_delete("KV", "k").ok());
  EXPECT_EQ(server.last().header("X-Tollbrook-Secret"), "the-start-secret");
}

}  // namespace
}  // namespace tollbrook::wrangler
