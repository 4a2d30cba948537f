#pragma once

// Commands of the dev-server family: start, stop, restart, status, port
// conflicts, kills, config watch, version and console output.

#include "database/app_database.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/console.hpp"
#include "wrangler/process.hpp"
#include "wrangler/watcher.hpp"
#include "wrangler/workflow_state.hpp"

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
// With a project, the version of the wrangler its dev server runs; without
// one, that of the global wrangler.
Result<std::string> get_wrangler_version(std::optional<std::string> projectPath);
Result<ConsoleLogsResult> get_wrangler_console_logs(std::string projectPath,
                                                    std::optional<std::uint64_t> limit);
Status clear_wrangler_console_logs(std::string projectPath);

// Where the local runtime keeps the project's state; never fails.
Result<std::string> get_persist_path(std::string projectPath, SharedPtr<database::AppDatabase> db);
// A page of the workflow instances stored there, read from the state files.
Result<tollbrook::wrangler::workflow_state::WorkflowInstancesResult> list_workflow_instances(
    std::string projectPath, std::optional<std::string> binding, std::optional<std::uint64_t> limit,
    std::optional<std::uint64_t> offset, SharedPtr<database::AppDatabase> db);

// The start's ready step: watch the project's configuration. Runs under the
// manager's lock, then takes the watcher's, which only queues the request.
tollbrook::wrangler::OnReady watch_config_on_ready(SharedPtr<ConfigWatcher> watcher);

}  // namespace tollbrook::commands::wrangler
