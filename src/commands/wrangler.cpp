/*
 * Starts, stops, inspects and logs the dev servers through the shared process manager. The
 * starting commands turn their arguments into start options and pass them to the start routines,
 * along with a callback that begins watching the project's configuration. Stop, status and port
 * checks take the manager's lock here and return a lock failure if that does not work. The console
 * log commands go by project path alone and need no manager.
 */
#include "commands/wrangler.hpp"

#include "commands/stored_args.hpp"
#include "logging/log.hpp"
#include "utils/pause.hpp"
#include "wrangler/executor.hpp"

namespace tollbrook::commands::wrangler {

namespace w = tollbrook::wrangler;

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::commands::wrangler";

}  // namespace

// The callback owns its share of the watcher, so the watcher stays alive as long as the callback
// does. It returns nothing, so a failed lock or watch cannot turn a start into a failure; a failed
// watch is only logged.
w::OnReady watch_config_on_ready(SharedPtr<ConfigWatcher> watcher) {
  return [watcher = std::move(watcher)](const std::string& project_path) {
    auto guard = watcher->lock();
    if (!guard)
      return;
    // The watcher finds the configuration file itself and only queues the request.
    const Status watched = (*guard)->watch(project_path);
    if (!watched.ok()) {
      TB_WARN(kLogTarget, "Failed to start config watcher", {"project", project_path},
              {"error", watched.error().display()});
    }
  };
}

Result<StartResult> start_wrangler(std::string projectPath, std::optional<std::string> mode,
                                   std::optional<bool> forcePort,
                                   std::optional<std::string> extraArgs,
                                   SharedPtr<ProcessManager> processManager,
                                   SharedPtr<ConfigWatcher> configWatcher) {
  // The options are filled by position: mode, port, force flag, extra arguments. No port is given
  // here, and an absent forcePort counts as true.
  return w::start_until_healthy(
      processManager, projectPath,
      {w::mode_from_arg(mode), std::nullopt, forcePort.value_or(true), std::move(extraArgs)},
      w::start_health_policy(), watch_config_on_ready(std::move(configWatcher)));
}

Result<StartResult> start_wrangler_on_port(std::string projectPath, std::uint16_t port,
                                           std::optional<std::string> mode,
                                           SharedPtr<ProcessManager> processManager,
                                           SharedPtr<ConfigWatcher> configWatcher) {
  // Here the caller's port is passed, the force flag is always true and no extra arguments go
  // along. The health policy also differs from that of start_wrangler.
  return w::start_until_healthy(
      processManager, projectPath, {w::mode_from_arg(mode), port, true, std::nullopt},
      w::on_port_health_policy(), watch_config_on_ready(std::move(configWatcher)));
}

Result<StartResult> kill_and_start_wrangler(std::string projectPath,
                                            std::optional<std::uint32_t> pid,
                                            std::optional<std::string> mode,
                                            SharedPtr<ProcessManager> processManager,
                                            SharedPtr<ConfigWatcher> configWatcher,
                                            SharedPtr<database::AppDatabase> db) {
  // The extra arguments come from the database and not from the caller, so an unset or unreadable
  // setting means starting without them.
  return w::kill_and_start(processManager, projectPath, pid, std::move(mode),
                           stored_args::for_start(db, projectPath),
                           watch_config_on_ready(std::move(configWatcher)));
}

Result<StartResult> restart_wrangler(std::string projectPath,
                                     SharedPtr<ProcessManager> processManager,
                                     SharedPtr<ConfigWatcher> configWatcher) {
  return w::restart_until_healthy(processManager, projectPath,
                                  watch_config_on_ready(std::move(configWatcher)));
}

Status stop_wrangler(std::string projectPath, SharedPtr<ProcessManager> processManager,
                     SharedPtr<ConfigWatcher>) {
  TB_INFO(kLogTarget, "Stopping wrangler", {"project", projectPath});
  auto guard = processManager->lock();
  if (!guard)
    return w::manager_lock_failure();
  (*guard)->stop(projectPath);
  return ok_status();
}

Status stop_all_wrangler(SharedPtr<ProcessManager> processManager) {
  // The inner block ends the guard before the pause, so other commands can take the manager's lock
  // during the half second of waiting.
  TB_INFO(kLogTarget, "Stopping all wrangler processes");
  {
    auto guard = processManager->lock();
    if (!guard)
      return w::manager_lock_failure();
    (*guard)->stop_all();
  }
  utils::pause_ms(500);
  return ok_status();
}

Result<WranglerStatus> get_wrangler_status(std::string projectPath,
                                           SharedPtr<ProcessManager> processManager) {
  auto guard = processManager->lock();
  if (!guard)
    return w::manager_lock_failure();
  return (*guard)->status(projectPath);
}

Result<std::optional<PortConflictInfo>> check_port_conflict(
    std::string projectPath, SharedPtr<ProcessManager> processManager) {
  auto guard = processManager->lock();
  if (!guard)
    return w::manager_lock_failure();
  // The port comes from the project's configuration through a static call; the guard is needed for
  // the conflict check that follows.
  const std::uint16_t port = ProcessManager::get_configured_port(projectPath);
  return (*guard)->check_port_conflict(port);
}

Status kill_port_process(std::uint32_t pid) {
  TB_INFO(kLogTarget, "Killing process", {"pid", pid});
  // Works on the process id alone, without the manager or its lock, and passes the outcome
  // straight back.
  return process::kill_process(pid);
}

// Reports success in every case: a lock that cannot be taken is passed over silently, and a failed
// watch leaves only a debug line. Callers cannot tell from the result whether watching began.
Status watch_project_config(std::string projectPath, SharedPtr<ConfigWatcher> configWatcher) {
  TB_INFO(kLogTarget, "Starting config watcher for project", {"project", projectPath});
  auto guard = configWatcher->lock();
  if (!guard)
    return ok_status();
  // The watcher finds the configuration file itself and only queues the request.
  const Status watched = (*guard)->watch(projectPath);
  if (!watched.ok()) {
    TB_DEBUG(kLogTarget, "Could not watch config file", {"project", projectPath},
             {"error", watched.error().display()});
  }
  return ok_status();
}

// With a project path the version is probed for that project, otherwise without reference to one.
Result<std::string> get_wrangler_version(std::optional<std::string> projectPath) {
  if (projectPath)
    return w::probe_project_wrangler_version(*projectPath);
  return w::probe_wrangler_version();
}

Result<ConsoleLogsResult> get_wrangler_console_logs(std::string projectPath,
                                                    std::optional<std::uint64_t> limit) {
  // An absent limit means 100.
  auto logs = w::console::get_console_logs(projectPath, limit.value_or(100));
  TB_DEBUG(kLogTarget, "Retrieved console logs", {"project", projectPath}, {"count", logs.size()});
  ConsoleLogsResult result;
  // Total is the number of entries returned by this call, so 40 entries give 40. It is read before
  // the move, which may leave the source list empty.
  result.total = logs.size();
  result.logs = std::move(logs);
  return result;
}

Status clear_wrangler_console_logs(std::string projectPath) {
  w::console::clear_console_logs(projectPath);
  TB_DEBUG(kLogTarget, "Cleared console logs", {"project", projectPath});
  return ok_status();
}

}  // namespace tollbrook::commands::wrangler
