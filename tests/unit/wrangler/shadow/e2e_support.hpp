#pragma once

// What the tests that run the real tools share: where the npm tools are,
// the wrapper test project and its configuration, and a way to run a
// program to its end.

#include "unit/wrangler/shadow/sample_configs.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tollbrook::testing {

inline std::filesystem::path e2e_dir() {
  return std::filesystem::path(TOLLBROOK_SOURCE_DIR) / "tests/e2e/wrapper";
}

// The pinned npm install of tests/e2e, or $TOLLBROOK_E2E_NODE_MODULES.
inline std::filesystem::path node_modules_dir() {
  if (const char* dir = std::getenv("TOLLBROOK_E2E_NODE_MODULES"); dir && *dir)
    return dir;
  return std::filesystem::path(TOLLBROOK_SOURCE_DIR) / "tests/e2e/node_modules";
}

inline std::optional<std::filesystem::path> npm_tool(const std::string& name) {
  const auto path = node_modules_dir() / ".bin" / name;
  if (std::filesystem::exists(path))
    return path;
  return std::nullopt;
}

// The configuration of tests/e2e/wrapper/project/wrangler.toml.
inline cfg::WranglerConfig fixture_project_config() {
  cfg::WranglerConfig c;
  c.name = "wrapper-fixture";
  c.main = "src/index.ts";
  c.compatibility_date = "2025-04-01";
  c.assets = cfg::AssetsConfig{"public", std::nullopt};
  c.triggers = cfg::TriggersConfig{{"*/5 * * * *"}};
  c.vars = {{"GREETING", "hello"}};
  c.d1_databases = {{"DB", "fixture-db", "00000000-0000-4000-8000-000000000001"}};
  c.kv_namespaces = {{"KV", "fixture-kv"}};
  c.queues = cfg::QueuesConfig{{{"JOBS", "jobs"}}, {{"jobs", 1, 1, std::nullopt, std::nullopt}}};
  c.durable_objects = cfg::DurableObjectsConfig{{{"COUNTER", "Counter", std::nullopt}}};
  c.migrations = {{"v1", {}, {"Counter"}, {}, {}}};
  c.workflows = {{"FLOW", "fixture-flow", "FixtureFlow"}};
  return c;
}

// Copies the test project into `destination` (so its state stays out of the tree).
inline std::filesystem::path copy_fixture_project(const std::filesystem::path& destination) {
  std::filesystem::copy(e2e_dir() / "project", destination,
                        std::filesystem::copy_options::recursive);
  return destination;
}

}  // namespace tollbrook::testing
