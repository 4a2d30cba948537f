#pragma once

// The fixture project in a private home with the real command path, for the
// benchmarks that start the pinned wrangler.

#include "../tests/support/command_runner.hpp"
#include "../tests/support/dev_server_env.hpp"

#include "database/app_database.hpp"
#include "wrangler/process.hpp"
#include "wrangler/watcher.hpp"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tollbrook::bench {

namespace fs = std::filesystem;

// A copy of the fixture project in a private home, and the dispatcher over a
// real ProcessManager and ConfigWatcher, as the app wires them.
class FixtureProject {
 public:
  FixtureProject() {
    std::string pattern = (fs::temp_directory_path() / "tollbrook-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    testing::use_private_home(root_ / "home");
    project_ = root_ / "project";
    fs::copy(fs::path(TOLLBROOK_SOURCE_DIR) / "tests/fixtures/worker-project", project_,
             fs::copy_options::recursive);
    commands::ManagedState state;
    if (auto db = database::AppDatabase::open_at(root_ / "app.db"); db.ok())
      state.db = make_shared_state<database::AppDatabase>(std::move(db).value());
    state.process_manager = make_shared_state<wrangler::ProcessManager>(TOLLBROOK_SOURCE_DIR);
    state.config_watcher = make_shared_state<wrangler::ConfigWatcher>();
    runner_ = std::make_unique<testing::CommandRunner>(std::move(state));
  }
  ~FixtureProject() {
    if (auto guard = runner_->manager()->lock())
      (*guard)->stop_all();
    runner_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FixtureProject(const FixtureProject&) = delete;
  FixtureProject& operator=(const FixtureProject&) = delete;

  static fs::path wrangler() { return testing::pinned_wrangler_bin() / "wrangler"; }
  static bool wrangler_installed() { return fs::exists(wrangler()); }

  const fs::path& root() const { return root_; }
  const fs::path& project() const { return project_; }
  const SharedPtr<wrangler::ProcessManager>& manager() const { return runner_->manager(); }

  // A command for the project, its answer parsed.
  testing::Answer call(const std::string& name, nlohmann::json args) {
    args["projectPath"] = project_.string();
    return runner_->call(name, std::move(args));
  }
  // The answer's text only, as the bridge sends it; empty for a failed call.
  std::string text(const std::string& name, nlohmann::json args) {
    args["projectPath"] = project_.string();
    auto reply = runner_->reply(name, std::move(args));
    return reply && reply->ok ? std::move(reply->body) : std::string();
  }

 private:
  fs::path root_;
  fs::path project_;
  std::unique_ptr<testing::CommandRunner> runner_;
};

}  // namespace tollbrook::bench
