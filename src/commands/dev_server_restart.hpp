#pragma once

// Restarting a project's dev server after its configuration was edited, so
// the running worker sees the change. A project without a running server
// gets one started in managed mode.

#include "database/app_database.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/process.hpp"
#include "wrangler/watcher.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tollbrook::commands::bindings {

// What the restart needs of the dev-server supervisor.
struct DevServerOps {
  // Under the manager's lock: stops the project's running server and gives
  // the mode it ran in ("managed" or "connect"); none when none was running.
  std::function<Result<std::optional<std::string>>(const std::string& project_path)>
      stop_if_running;
  // The start of the start commands (wrangler::start_until_healthy): start,
  // health check, ready flag and configuration watch, with the given mode and
  // extra arguments.
  std::function<Status(const std::string& project_path, const std::string& mode,
                       const std::optional<std::string>& extra_args)>
      start;
};

// The supervisor's operations for the restart: the process manager's stop
// and the start commands' start.
DevServerOps supervisor_ops(const SharedPtr<wrangler::ProcessManager>& process_manager,
                            const SharedPtr<wrangler::ConfigWatcher>& config_watcher);

// Stops a running server, pauses without any lock, then starts the project's
// server in the mode it ran in (managed when none ran) with the project's
// stored extra arguments.
Status restart_wrangler_internal(const std::string& project_path, const DevServerOps& ops,
                                 const SharedPtr<database::AppDatabase>& db,
                                 std::chrono::milliseconds pause = std::chrono::milliseconds(500));

}  // namespace tollbrook::commands::bindings
