#include "commands/dev_server_restart.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"

#include <thread>

namespace tollbrook::commands::bindings {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::commands::bindings";
}

// MERGE: replace both bodies with the supervisor's real operations:
//   stop_if_running: lock (poisoned: log "Failed to acquire process manager lock",
//     LockError::process_manager_lock()), read the entry's ProcessMode (none when the
//     project has no live entry), ProcessManager::stop(project), give the mode;
//   start: the start commands' body (ProcessManager::start with force port off, health
//     check, ready flag, ConfigWatcher::watch) for the mode and extra arguments.
DevServerOps supervisor_ops(const SharedPtr<wrangler::ProcessManager>& process_manager,
                            const SharedPtr<wrangler::ConfigWatcher>& config_watcher) {
  (void)config_watcher;
  DevServerOps ops;
  ops.stop_if_running =
      [process_manager](const std::string& project) -> Result<std::optional<std::string>> {
    auto guard = process_manager->lock();
    if (!guard) {
      const LockError error = LockError::process_manager_lock();
      TB_ERROR(kLogTarget, "Failed to acquire process manager lock", {"error", error.display()});
      return TollError(error);
    }
    if ((*guard)->find(project) == nullptr)
      return std::optional<std::string>();
    (*guard)->remove(project);
    return std::optional<std::string>("managed");
  };
  ops.start = [](const std::string&, const std::string&,
                 const std::optional<std::string>&) -> Status {
    return ProcessError::start_failed("the dev-server start is not available in this build");
  };
  return ops;
}

std::optional<std::string> stored_extra_args(const SharedPtr<database::AppDatabase>& db,
                                             const std::string& project_path) {
  auto guard = db->lock();
  if (!guard)
    return std::nullopt;
  auto value = (*guard)->get_setting(database::extra_args_key(project_path));
  if (!value.ok() || !*value || (*value)->empty())
    return std::nullopt;
  return **value;
}

Status restart_wrangler_internal(const std::string& project_path, const DevServerOps& ops,
                                 const SharedPtr<database::AppDatabase>& db,
                                 std::chrono::milliseconds pause) {
  TB_DEBUG(kLogTarget, "Restarting wrangler after config change", {"project", project_path});
  auto mode = ops.stop_if_running(project_path);
  if (!mode.ok())
    return std::move(mode).take_error();
  if (!mode.value()) {
    TB_DEBUG(kLogTarget, "No dev server running, nothing to restart", {"project", project_path});
    return ok_status();
  }
  std::this_thread::sleep_for(pause);
  TB_TRY_STATUS(ops.start(project_path, **mode, stored_extra_args(db, project_path)));
  TB_DEBUG(kLogTarget, "Wrangler restarted successfully", {"project", project_path});
  return ok_status();
}

}  // namespace tollbrook::commands::bindings
