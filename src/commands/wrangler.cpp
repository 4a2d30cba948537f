#include "commands/wrangler.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "wrangler/child.hpp"
#include "wrangler/executor.hpp"
#include "wrangler/port.hpp"
#include "wrangler/project_config.hpp"

#include <sys/wait.h>

#include <thread>

namespace tollbrook::commands::wrangler {

namespace w = tollbrook::wrangler;

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::commands::wrangler";
constexpr int kPortChecks = 10;
constexpr auto kVersionTimeout = std::chrono::seconds(20);

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TollError lock_failure() {
  TB_ERROR(kLogTarget, "Failed to acquire process manager lock",
           {"error", "poisoned lock: another task failed inside"});
  return LockError::process_manager_lock();
}

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The project's stored extra arguments; none when unset, empty or unreadable.
std::optional<std::string> stored_extra_args(const SharedPtr<database::AppDatabase>& db,
                                             const std::string& project_path) {
  auto guard = db->lock();
  if (!guard)
    return std::nullopt;
  auto value = (*guard)->get_setting("extra_args:" + project_path);
  if (!value.ok() || !*value || (*value)->empty())
    return std::nullopt;
  return **value;
}

}  // namespace

Result<StartResult> kill_and_start_wrangler(std::string projectPath,
                                            std::optional<std::uint32_t> pid,
                                            std::optional<std::string> mode,
                                            SharedPtr<ProcessManager> processManager,
                                            SharedPtr<ConfigWatcher> configWatcher,
                                            SharedPtr<database::AppDatabase> db) {
  TB_INFO(kLogTarget, "Killing process and starting wrangler", {"pid", or_null(pid)},
          {"project", projectPath}, {"mode", or_null(mode)});
  // Keep what the project runs with: its current mode and arguments when it
  // has an entry, else the requested mode and the stored arguments.
  std::optional<std::string> extra_args;
  {
    auto guard = processManager->lock();
    if (!guard)
      return lock_failure();
    if (const auto* entry = (*guard)->find(projectPath)) {
      extra_args = entry->extra_args;
      if (!mode)
        mode = std::string(w::mode_json(entry->mode));
    }
  }
  if (!extra_args)
    extra_args = stored_extra_args(db, projectPath);
  const w::ProcessMode start_mode = w::mode_from_arg(mode);
  // The port the start reported as taken, so the kill acts on what the user saw.
  const std::uint16_t port = ProcessManager::requested_port(
      projectPath, start_mode, start_mode == w::ProcessMode::Connect ? std::nullopt : extra_args);

  const Status killed = pid ? w::kill_process(*pid) : w::kill_process_on_port(port);
  if (!killed.ok())
    return killed.error();

  bool free = false;
  for (int attempt = 1; attempt <= kPortChecks && !free; ++attempt) {
    pause_ms(300);
    free = w::is_port_available(port);
    if (free) {
      TB_DEBUG(kLogTarget, "Port is now available", {"port", port}, {"attempt", attempt});
    } else {
      TB_DEBUG(kLogTarget, "Port still in use, waiting...", {"port", port}, {"attempt", attempt},
               {"max_retries", kPortChecks});
    }
  }
  if (!free) {
    TB_WARN(kLogTarget,
            "Port still not available after " + std::to_string(kPortChecks) + " retries",
            {"port", port});
  }
  return run_start(projectPath, mode, true, extra_args, processManager, configWatcher,
                   start_health_policy());
}

Result<StartResult> restart_wrangler(std::string projectPath,
                                     SharedPtr<ProcessManager> processManager,
                                     SharedPtr<ConfigWatcher> configWatcher) {
  TB_INFO(kLogTarget, "Restarting wrangler", {"project", projectPath});
  std::optional<std::uint16_t> port;
  std::optional<w::ProcessMode> previous_mode;
  std::optional<std::string> extra_args;
  {
    auto guard = processManager->lock();
    if (!guard)
      return lock_failure();
    if (const auto* entry = (*guard)->find(projectPath)) {
      port = entry->port;
      previous_mode = entry->mode;
      extra_args = entry->extra_args;
    }
    TB_INFO(kLogTarget, "Current state before restart", {"project", projectPath},
            {"port", or_null(port)},
            {"mode", previous_mode ? nlohmann::json(w::mode_name(*previous_mode))
                                   : nlohmann::json(nullptr)});
    (*guard)->stop(projectPath);
  }
  std::optional<std::string> mode;
  if (previous_mode)
    mode = std::string(w::mode_json(*previous_mode));
  pause_ms(1000);
  if (port) {
    TB_INFO(kLogTarget, "Restarting wrangler on same port", {"project", projectPath},
            {"port", *port}, {"mode", or_null(mode)});
    logging::Span span(logging::Level::Info, kLogTarget, "start_wrangler_on_port",
                       {{"project_path", projectPath}, {"port", *port}, {"mode", or_null(mode)}});
    return run_start_on_port(projectPath, *port, mode, extra_args, processManager, configWatcher,
                             on_port_health_policy());
  }
  TB_INFO(kLogTarget, "No previous port found, starting with configured port",
          {"project", projectPath}, {"mode", or_null(mode)});
  return run_start(projectPath, mode, true, std::nullopt, processManager, configWatcher,
                   start_health_policy());
}

Status stop_wrangler(std::string projectPath, SharedPtr<ProcessManager> processManager,
                     SharedPtr<ConfigWatcher>) {
  TB_INFO(kLogTarget, "Stopping wrangler", {"project", projectPath});
  auto guard = processManager->lock();
  if (!guard)
    return lock_failure();
  (*guard)->stop(projectPath);
  return ok_status();
}

Status stop_all_wrangler(SharedPtr<ProcessManager> processManager) {
  TB_INFO(kLogTarget, "Stopping all wrangler processes");
  {
    auto guard = processManager->lock();
    if (!guard)
      return lock_failure();
    (*guard)->stop_all();
  }
  pause_ms(500);
  return ok_status();
}

Result<WranglerStatus> get_wrangler_status(std::string projectPath,
                                           SharedPtr<ProcessManager> processManager) {
  auto guard = processManager->lock();
  if (!guard)
    return lock_failure();
  return (*guard)->status(projectPath);
}

Result<std::optional<PortConflictInfo>> check_port_conflict(
    std::string projectPath, SharedPtr<ProcessManager> processManager) {
  auto guard = processManager->lock();
  if (!guard)
    return lock_failure();
  const std::uint16_t port = ProcessManager::get_configured_port(projectPath);
  return (*guard)->check_port_conflict(port);
}

Status kill_port_process(std::uint32_t pid) {
  TB_INFO(kLogTarget, "Killing process", {"pid", pid});
  return w::kill_process(pid);
}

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

std::string version_from_output(const std::string& out) {
  const auto end = out.find_last_not_of(" \t\r\n\v\f");
  if (end == std::string::npos)
    return "";
  const auto start = out.find_last_of(" \t\r\n\v\f", end);
  return out.substr(start == std::string::npos ? 0 : start + 1,
                    end - (start == std::string::npos ? 0 : start + 1) + 1);
}

Result<std::string> get_wrangler_version() {
  auto executor = w::find_wrangler_executor();
  if (!executor)
    return std::move(executor).take_error();
  const bool npx = executor->kind == w::WranglerExecutor::Kind::Npx;
  const std::string command = npx ? "npx wrangler --version" : "wrangler --version";
  w::SpawnRequest request;
  request.program = executor->path.string();
  if (npx) {
    TB_DEBUG(kLogTarget, "Running wrangler via npx", {"path", request.program});
    request.args = {"wrangler", "--version"};
  } else {
    TB_DEBUG(kLogTarget, "Running wrangler directly", {"path", request.program});
    request.args = {"--version"};
  }
  auto ran = w::run_command(request, kVersionTimeout);
  if (!ran) {
    TB_ERROR(kLogTarget, npx ? "Failed to run wrangler via npx" : "Failed to run wrangler",
             {"error", ran.error().detail()});
    return TollError(ProcessError::command_failed(command, ran.error().detail()));
  }
  if (ran->timed_out) {
    TB_ERROR(kLogTarget, npx ? "Failed to run wrangler via npx" : "Failed to run wrangler",
             {"error", "timed out"});
    return TollError(ProcessError::command_failed(
        command, "timed out after " + std::to_string(kVersionTimeout.count()) + " s"));
  }
  if (!ran->success()) {
    TB_ERROR(kLogTarget, "Wrangler version command failed",
             {"stderr", utils::lossy_utf8(ran->err)});
    return TollError(
        ProcessError::command_failed("wrangler --version", "Command returned non-zero exit code"));
  }
  std::string version = version_from_output(utils::lossy_utf8(ran->out));
  TB_INFO(kLogTarget, "Got wrangler version", {"version", version});
  return version;
}

Result<ConsoleLogsResult> get_wrangler_console_logs(std::string projectPath,
                                                    std::optional<std::uint64_t> limit) {
  auto logs = w::console::get_console_logs(projectPath, limit.value_or(100));
  TB_DEBUG(kLogTarget, "Retrieved console logs", {"project", projectPath}, {"count", logs.size()});
  ConsoleLogsResult result;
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
