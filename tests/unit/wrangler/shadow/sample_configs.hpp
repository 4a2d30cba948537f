/*
 * Supplies the inputs and the comparison used by the wrapper tests. One builder returns a
 * configuration with nothing but a name, the other fills the sections with a mix of set and unset
 * options so that generators show how they treat both. Generated text is then held against a file
 * in the source tree, which can be rewritten through an environment variable. Golden files and
 * manifest checks depend on these exact values, so a change here means updating them too.
 */
#pragma once

// Configurations and golden-file helpers shared by the wrapper tests.

#include "wrangler/config/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tollbrook::testing {

namespace cfg = tollbrook::wrangler::config;

// Only a name: the smallest configuration there is.
inline cfg::WranglerConfig minimal_config(std::string name = "shop") {
  cfg::WranglerConfig config;
  config.name = std::move(name);
  return config;
}

// Every section the generated configuration copies, with relative paths.
inline cfg::WranglerConfig full_config() {
  cfg::WranglerConfig c;
  c.name = "shop";
  c.compatibility_date = "2025-04-01";
  c.compatibility_flags = {"nodejs_compat"};
  c.main = "src/index.ts";
  // Set to false rather than left unset, so that tests can tell a written false from a missing
  // key.
  c.node_compat = false;
  c.minify = true;
  c.tsconfig = "tsconfig.json";
  c.vars = {{"API_URL", "https://example.test"}, {"GREETING", "hello"}};
  // Tests rely on this being set to show that the generated file has no dev table.
  c.dev = cfg::DevConfig{8787, "http", "127.0.0.1"};
  c.build = cfg::BuildConfig{"npm run build", "web", "src"};
  c.site = cfg::SiteConfig{"public", std::nullopt, {"*.html"}, {"drafts/*"}};
  c.assets = cfg::AssetsConfig{"./static", "ASSETS"};
  c.rules = {{"Text", {"**/*.txt"}, true}, {"Data", {}, std::nullopt}};
  c.triggers = cfg::TriggersConfig{{"*/5 * * * *", "0 0 * * *"}};
  c.d1_databases = {{"DB", "shop-db", "00000000-0000-4000-8000-000000000001"}};
  c.kv_namespaces = {{"CACHE", "cache-id"}};
  c.r2_buckets = {{"FILES", "shop-files"}};
  // The first consumer sets every option and the second none, which covers both forms of the
  // entry.
  c.queues = cfg::QueuesConfig{{{"ORDERS", "orders"}},
                               {{"orders", 10, 5, 3, "orders-dlq"}, {"audit", {}, {}, {}, {}}}};
  c.durable_objects = cfg::DurableObjectsConfig{
      {{"COUNTER", "Counter", std::nullopt}, {"REMOTE", "Remote", "other-worker"}}};
  // Between them the two migrations fill each of the four lists once, and leave each empty once.
  c.migrations = {{"v1", {"Counter"}, {}, {}, {}}, {"v2", {}, {"Ledger"}, {"Old"}, {{"A", "B"}}}};
  c.services = {{"AUTH", "auth-worker", "production"}, {"MAIL", "mailer", std::nullopt}};
  c.analytics_engine_datasets = {{"EVENTS", "shop_events"}, {"RAW", std::nullopt}};
  c.ai = cfg::AiBinding{"AI"};
  c.vectorize = {{"SEARCH", "products"}};
  c.hyperdrive = {{"PG", "hd-id", "postgres://user:pw@localhost:5432/shop"}, {"PG2", "hd-2", {}}};
  c.mtls_certificates = {{"CERT", "cert-id"}};
  c.browser = cfg::BrowserBinding{"BROWSER"};
  c.send_email = {{"MAILER", "ops@example.test", {"a@example.test", "b@example.test"}},
                  {"PLAIN", std::nullopt, {}}};
  c.tail_consumers = {{"tail-a", std::nullopt}, {"tail-b", "staging"}};
  c.dispatch_namespaces = {
      {"DISPATCH", "customers", cfg::DispatchOutbound{"outbound", "prod", {"customer"}}},
      {"PLAIN_NS", "plain", std::nullopt}};
  c.workflows = {{"CHECKOUT", "checkout-flow", "CheckoutFlow"}};
  return c;
}

inline std::filesystem::path golden_dir() {
  return std::filesystem::path(TOLLBROOK_SOURCE_DIR) / "tests/fixtures/wrapper";
}

// Binary mode keeps line endings as they are. A file that cannot be opened reads as an empty
// string, so a missing golden file shows up as a mismatch with the full text.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Compares with tests/fixtures/wrapper/<name>; TOLLBROOK_UPDATE_GOLDENS=1 rewrites it.
inline void expect_golden(const std::string& name, const std::string& actual) {
  // Only the first character of the variable is looked at, so "1" updates and "true" does not.
  const auto path = golden_dir() / name;
  if (const char* update = std::getenv("TOLLBROOK_UPDATE_GOLDENS"); update && *update == '1') {
    // The temporary stream closes at the end of this statement, so the comparison below reads the
    // finished file.
    std::ofstream(path, std::ios::binary) << actual;
  }
  EXPECT_EQ(read_text(path), actual) << "golden file " << path;
}

}  // namespace tollbrook::testing
