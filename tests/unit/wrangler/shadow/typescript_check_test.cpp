// The generated modules must type-check against the Workers types with
// TypeScript's strict mode, together with a user module and a package that
// have the shapes the wrapper relies on.

#include "wrangler/shadow/wrapper_ts.hpp"

#include "wrangler/config/config.hpp"
#include "wrangler/shadow/start_vars.hpp"

#include "support/component.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"
#include "unit/wrangler/shadow/e2e_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace tollbrook::wrangler::shadow {
namespace {

using namespace tollbrook::testing;

// The generator just returns text, so this case writes several variants into one temporary folder
// and lets a single tsc run judge them together. A type error in one of them makes the exit status
// non-zero and fails the case.
TEST(GeneratedTypeScript, TypeChecksInStrictMode) {
  const auto tsc = npm_tool("tsc");
  // tsc is dereferenced further down, so this check has to come first.
  if (!tsc || !std::filesystem::exists(node_modules_dir() / "@cloudflare/workers-types"))
    TB_COMPONENT_MISSING("typescript and @cloudflare/workers-types are not installed in "
                         << node_modules_dir() << " (npm ci in tests/e2e)");
  TempDir dir;
  const auto api = e2e_dir() / "stand-in-api/src/index.ts";
  const auto user = e2e_dir() / "project/src/index.ts";

  auto with_classes = create_wrapper_ts(api, user, fixture_project_config());
  ASSERT_TRUE(with_classes.ok());
  auto without_classes = create_wrapper_ts(api, user, minimal_config());
  ASSERT_TRUE(without_classes.ok());
  // The canonical fixture project of the end-to-end tests, with its own configuration.
  const auto project =
      std::filesystem::path(TOLLBROOK_SOURCE_DIR) / "tests/fixtures/worker-project";
  auto project_config = config::WranglerConfig::from_file(project / "wrangler.toml");
  ASSERT_TRUE(project_config.ok());
  auto fixture_project = create_wrapper_ts(api, project / "src/index.ts", *project_config);
  ASSERT_TRUE(fixture_project.ok());
  // Dereferencing these results relies on the ASSERT_TRUE checks above. The connect wrapper is
  // plain text with no result to check, as it takes no configuration.
  const std::pair<std::string, std::string> modules[] = {
      {"managed.ts", *with_classes},
      {"worker_project.ts", *fixture_project},
      {"managed_plain.ts", *without_classes},
      {"connect.ts", create_connect_wrapper_ts(api)},
  };
  // The per-start values file the modules import, as a start writes it.
  ASSERT_TRUE(
      write_start_vars(dir.path(), new_start_vars("nonce", {"tollbrook://localhost"})).ok());
  nlohmann::json files = nlohmann::json::array();
  for (const auto& [name, text] : modules) {
    // The unnamed stream is closed at the end of the statement, so the text is on disk before tsc
    // starts.
    std::ofstream(dir / name) << text;
    files.push_back(name);
  }
  // The modules import .ts files by full path, which allowImportingTsExtensions permits and which
  // tsc accepts here because noEmit is set. resolveJsonModule covers the import of
  // ./start-vars.json. typeRoots names the installed packages since the temporary folder has no
  // node_modules of its own, and lib leaves out DOM so that Request and Response come from
  // workers-types.
  const nlohmann::json tsconfig = {{"compilerOptions",
                                    {{"target", "ES2022"},
                                     {"module", "ESNext"},
                                     {"moduleResolution", "Bundler"},
                                     {"lib", {"ES2022"}},
                                     {"typeRoots", {(node_modules_dir() / "@cloudflare").string()}},
                                     {"types", {"workers-types"}},
                                     {"strict", true},
                                     {"noEmit", true},
                                     {"isolatedModules", true},
                                     {"allowImportingTsExtensions", true},
                                     {"resolveJsonModule", true},
                                     {"skipLibCheck", true}}},
                                   {"files", files}};
  std::ofstream(dir / "tsconfig.json") << tsconfig.dump(2);

  // tsc resolves the names in files against the folder of tsconfig.json, so the working directory
  // of the test does not matter.
  Subprocess run({tsc->string(), "-p", (dir / "tsconfig.json").string()}, {});
  const auto result = run.wait();
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
}

}  // namespace
}  // namespace tollbrook::wrangler::shadow
