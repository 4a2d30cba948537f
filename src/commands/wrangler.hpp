#pragma once

// Commands of the dev-server family: start, stop, restart, status, port
// conflicts, kills, config watch, version and console output.

#include "database/app_database.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/console.hpp"
#include "wrangler/health.hpp"
#include "wrangler/process.hpp"
#include "wrangler/watcher.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tollbrook::commands::wrangler {

using tollbrook::wrangler::ConfigWatcher;
using tollbrook::wrangler::PortConflictInfo;
using tollbrook::wrangler::ProcessManager;
using tollbrook::wrangler::StartResult;
using tollbrook::wrangler::WranglerStatus;
using tollbrook::wrangler::console::ConsoleLogsResult;

Result<StartResult> start_wrangler(std::string projectPath, std::optional<std::string> mode,
                                   std::optional<bool> forcePort,
                                   std::optional<std::string> extraArgs,
                                   SharedPtr<ProcessManager> processManager,
                                   SharedPtr<ConfigWatcher> configWatcher);
Result<StartResult> start_wrangler_on_port(std::string projectPath, std::uint16_t port,
                                           std::optional<std::string> mode,
                                           SharedPtr<ProcessManager> processManager,
                                           SharedPtr<ConfigWatcher> configWatcher);
Result<StartResult> kill_and_start_wrangler(std::string projectPath,
                                            std::optional<std::uint32_t> pid,
                                            std::optional<std::string> mode,
                                            SharedPtr<ProcessManager> processManager,
                                            SharedPtr<ConfigWatcher> configWatcher,
                                            SharedPtr<database::AppDatabase> db);
Result<StartResult> restart_wrangler(std::string projectPath,
                                     SharedPtr<ProcessManager> processManager,
                                     SharedPtr<ConfigWatcher> configWatcher);
Status stop_wrangler(std::string projectPath, SharedPtr<ProcessManager> processManager,
                     SharedPtr<ConfigWatcher> configWatcher);
Status stop_all_wrangler(SharedPtr<ProcessManager> processManager);
Result<WranglerStatus> get_wrangler_status(std::string projectPath,
                                           SharedPtr<ProcessManager> processManager);
Result<std::optional<PortConflictInfo>> check_port_conflict(
    std::string projectPath, SharedPtr<ProcessManager> processManager);
Status kill_port_process(std::uint32_t pid);
Status watch_project_config(std::string projectPath, SharedPtr<ConfigWatcher> configWatcher);
Result<std::string> get_wrangler_version();
Result<ConsoleLogsResult> get_wrangler_console_logs(std::string projectPath,
                                                    std::optional<std::uint64_t> limit);
Status clear_wrangler_console_logs(std::string projectPath);

// How a start command waits for its server's health route.
struct HealthPolicy {
  std::chrono::milliseconds request_timeout;
  int attempts;
  std::chrono::milliseconds first_pause;
  bool backoff;  // double the pause after each failure, up to 2 s
  bool log_failures;
  tollbrook::wrangler::ProblemStyle style;
  bool on_port;  // the messages of the fixed-port start
};
HealthPolicy start_health_policy();
HealthPolicy on_port_health_policy();

// The start bodies, shared by the start, restart and kill-and-start commands.
Result<StartResult> run_start(const std::string& project_path,
                              const std::optional<std::string>& mode, bool force_port,
                              const std::optional<std::string>& extra_args,
                              const SharedPtr<ProcessManager>& manager,
                              const SharedPtr<ConfigWatcher>& watcher, const HealthPolicy& policy);
Result<StartResult> run_start_on_port(const std::string& project_path, std::uint16_t port,
                                      const std::optional<std::string>& mode,
                                      const std::optional<std::string>& extra_args,
                                      const SharedPtr<ProcessManager>& manager,
                                      const SharedPtr<ConfigWatcher>& watcher,
                                      const HealthPolicy& policy);

// The last white-space-separated word of `wrangler --version` output.
std::string version_from_output(const std::string& out);

}  // namespace tollbrook::commands::wrangler
