/*
 * Restarts a dev server as two replaceable steps with a pause between them: a stop that reports
 * the mode as text, and a start that takes that text back. The lock is held for the stop alone,
 * and a failed stop ends the restart before anything is started.
 */
#include "commands/dev_server_restart.hpp"

#include "commands/stored_args.hpp"
#include "commands/wrangler.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"

#include <thread>

namespace tollbrook::commands::bindings {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::commands::bindings";
}

// Stops through the supervisor and starts again as the start commands do, so
// a restarted server is health-checked, marked ready and watched.
DevServerOps supervisor_ops(const SharedPtr<wrangler::ProcessManager>& process_manager,
                            const SharedPtr<wrangler::ConfigWatcher>& config_watcher) {
  // Both functions hold their own copies of the shared pointers, so they stay usable after this
  // call returns.
  DevServerOps ops;
  ops.stop_if_running =
      [process_manager](const std::string& project) -> Result<std::optional<std::string>> {
    // One guard spans the lookup and the stop, so no other holder of the lock can act between
    // them. It is released on return, before the pause.
    auto guard = process_manager->lock();
    // A failed lock must be an error: an empty mode would read as "nothing was running" and lead
    // to a start.
    if (!guard) {
      const LockError error = LockError::process_manager_lock();
      TB_ERROR(kLogTarget, "Failed to acquire process manager lock", {"error", error.display()});
      return TollError(error);
    }
    const tollbrook::wrangler::ProjectProcess* entry = (*guard)->find(project);
    if (entry == nullptr)
      return std::optional<std::string>();
    // Copied into a string of its own before the stop, because entry points into data that the
    // stop may change.
    const std::string mode(tollbrook::wrangler::mode_json(entry->mode));
    (*guard)->stop(project);
    return std::optional<std::string>(mode);
  };
  ops.start = [process_manager, config_watcher](
                  const std::string& project, const std::string& mode,
                  const std::optional<std::string>& extra_args) -> Status {
    TB_TRY_STATUS(tollbrook::wrangler::start_until_healthy(
        process_manager, project,
        {tollbrook::wrangler::mode_from_arg(mode), std::nullopt, false, extra_args},
        tollbrook::wrangler::start_health_policy(),
        commands::wrangler::watch_config_on_ready(config_watcher)));
    return ok_status();
  };
  return ops;
}

Status restart_wrangler_internal(const std::string& project_path, const DevServerOps& ops,
                                 const SharedPtr<database::AppDatabase>& db,
                                 std::chrono::milliseconds pause) {
  TB_DEBUG(kLogTarget, "Restarting wrangler after config change", {"project", project_path});
  // A project without a server gets one too, so the edit is live at once.
  const std::optional<std::string> mode = TB_TRY(ops.stop_if_running(project_path));
  std::this_thread::sleep_for(pause);
  // A stop that gave "connect" starts "connect" again. The stored arguments are fetched after the
  // pause, just before they are used.
  TB_TRY_STATUS(
      ops.start(project_path, mode.value_or("managed"), stored_args::for_start(db, project_path)));
  TB_DEBUG(kLogTarget, "Wrangler restarted successfully", {"project", project_path});
  return ok_status();
}

}  // namespace tollbrook::commands::bindings
