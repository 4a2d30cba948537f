#pragma once

// The one supervisor of all `wrangler dev` children, keyed by project path:
// port choice and reservation, start, stop with escalation, status, and the
// recovery of servers left by an earlier run.

#include "process/cancel.hpp"
#include "process/handle.hpp"
#include "utils/error.hpp"
#include "utils/http_pool.hpp"
#include "utils/shared.hpp"
#include "wrangler/health.hpp"
#include "wrangler/port.hpp"
#include "wrangler/shadow/shadow_config.hpp"
#include "wrangler/status.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tollbrook::wrangler {

struct ProjectProcess {
  std::uint16_t port = 0;
  bool ready = false;  // set once the server passed its health check
  ProcessMode mode = ProcessMode::Managed;
  process::ProcessHandle handle;  // a child of this run, or adopted from the registry
  std::optional<shadow::ShadowConfig> shadow_config;
  std::optional<std::string> ip;
  std::optional<std::string> local_protocol;
  std::optional<std::string> extra_args;  // as started; restarts reuse them
  std::string nonce;                      // echoed by this start's health route
  std::string secret;                     // the API's per-start secret; never logged
};

// How a stopped server ran, so that a restart after a stop brings it back alike.
struct PreviousRun {
  std::uint16_t port = 0;
  ProcessMode mode = ProcessMode::Managed;
  std::optional<std::string> extra_args;
};

// Writes the wrapper folder for one start. The default calls ShadowConfig.
using WrapperGenerator = std::function<Result<shadow::ShadowConfig>(
    const std::filesystem::path& project, ProcessMode mode,
    const std::filesystem::path& source_root)>;
WrapperGenerator default_wrapper_generator();

inline constexpr std::uint16_t kConnectModePort = 8788;
// Why a start fails once the program has begun to quit.
inline constexpr std::string_view kQuitMessage = "Tollbrook is quitting";

class ProcessManager {
 public:
  ProcessManager();
  explicit ProcessManager(std::filesystem::path source_root,
                          WrapperGenerator generator = default_wrapper_generator());
  ~ProcessManager();  // stops every server still held
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;

  // Looks a project up with component-wise path equality.
  const ProjectProcess* find(std::string_view project_path) const;
  ProjectProcess* find(std::string_view project_path);
  ProjectProcess& insert(std::string_view project_path, ProjectProcess process);
  // The last server of the project that stop() ended; none before the first stop.
  const PreviousRun* previous_run(std::string_view project_path) const;
  void remove(std::string_view project_path);

  Result<StartResult> start(std::string_view project_path, bool force_port, ProcessMode mode,
                            const std::optional<std::string>& extra_args);
  Result<StartResult> start_on_port(std::string_view project_path, std::uint16_t port,
                                    ProcessMode mode, const std::optional<std::string>& extra_args);
  void stop(std::string_view project_path);
  void stop_all();
  // How many stops the project has seen, its own and those of all; a start
  // that sees it change was stopped before its server was ready.
  std::uint64_t stops(std::string_view project_path) const;
  // At quit: ends the health waits of pending starts, refuses every later
  // start and stops all servers.
  void shut_down();
  // What a start's health wait watches; tripped by shut_down().
  std::shared_ptr<const process::Cancellation> quitting() const { return quitting_; }
  WranglerStatus status(std::string_view project_path);
  std::optional<PortConflictInfo> check_port_conflict(std::uint16_t port) const;

  // What the health check of a start must reach, for the project's entry.
  std::optional<HealthTarget> health_target(std::string_view project_path) const;

  // Adopts healthy servers of the registry and stops the rest.
  void recover_tracked_processes();

  const std::set<std::uint16_t>& reserved_ports() const { return reserved_ports_; }

  // The kept-alive connections of the inspection API's calls to the servers;
  // they outlive a server's restart, which closes them under the pool.
  const std::shared_ptr<utils::http::ConnectionPool>& connections() const { return connections_; }

  // Passed to every server this manager starts, for the API's cross-origin check.
  void set_ui_origins(std::vector<std::string> origins) { ui_origins_ = std::move(origins); }
  const std::filesystem::path& source_root() const { return source_root_; }

  // The configured dev port, 8787 when none.
  static std::uint16_t get_configured_port(std::string_view project_path);
  // The port a start would ask for: "--port" of the extra arguments, else
  // 8788 in connect mode, else the configured port.
  static std::uint16_t requested_port(std::string_view project_path, ProcessMode mode,
                                      const std::optional<std::string>& extra_args);

 private:
  Result<StartResult> start_internal(std::string_view project_path, std::uint16_t port,
                                     ProcessMode mode, const std::optional<std::string>& extra_args,
                                     std::uint64_t run);
  // A new run of the project's console log, or the refusal once quitting.
  Result<std::uint64_t> begin_start(std::string_view project_path);
  // Drops the project's entry when its process has gone; true when it is still running.
  std::optional<StartResult> running_result(std::string_view project_path);
  bool port_free(std::uint16_t port) const;

  std::map<std::string, ProjectProcess> processes_;   // keyed by utils::paths::path_key
  std::map<std::string, PreviousRun> previous_runs_;  // same keys
  std::set<std::uint16_t> reserved_ports_;
  std::filesystem::path source_root_;
  std::set<std::uint32_t> pids_;
  std::map<std::string, std::uint64_t> stops_;  // keyed like processes_
  std::uint64_t all_stops_ = 0;                 // stop_all() calls, counted for every project
  WrapperGenerator generator_;
  std::vector<std::string> ui_origins_;
  std::shared_ptr<utils::http::ConnectionPool> connections_ =
      std::make_shared<utils::http::ConnectionPool>();
  std::shared_ptr<process::Cancellation> quitting_ = std::make_shared<process::Cancellation>();
};

SharedPtr<ProcessManager> create_process_manager();

// The entry points of the start, restart and kill-and-start commands. They
// take the manager's lock for one step at a time, never across a pause, a
// probe or a child process run.

// What a start asks for.
struct StartRequest {
  ProcessMode mode = ProcessMode::Managed;
  std::optional<std::uint16_t> port;      // a fixed port, waited for while busy
  bool force_port = true;                 // otherwise a busy port starts a search for a free one
  std::optional<std::string> extra_args;  // never passed in connect mode
  // The project's stop count the start belongs after (a restart's own stop);
  // read when the start begins when absent.
  std::optional<std::uint64_t> stops_seen;
};

// Called under the manager's lock once a started server is marked ready.
using OnReady = std::function<void(const std::string& project_path)>;

// Starts the project's server, then polls its health route until it answers
// with this start's nonce and marks it ready. A server that never answers is
// stopped, unless another start replaced it meanwhile. A stop of the project
// before the server is ready ends the start with an error, and leaves no
// server of it behind.
Result<StartResult> start_until_healthy(const SharedPtr<ProcessManager>& manager,
                                        const std::string& project_path,
                                        const StartRequest& request, const HealthPolicy& policy,
                                        const OnReady& on_ready);

// Stops the project's server and starts it again with its mode and arguments,
// on the same port when it had one. A server already stopped comes back as it
// last ran.
Result<StartResult> restart_until_healthy(const SharedPtr<ProcessManager>& manager,
                                          const std::string& project_path, const OnReady& on_ready);

// Kills the process holding the project's port (or `pid`), waits for the
// port, and starts with the running entry's mode and arguments, else with
// `mode` and `stored_extra_args`. A stop of the project from the moment it
// is called cancels the start, as for the other starts.
Result<StartResult> kill_and_start(const SharedPtr<ProcessManager>& manager,
                                   const std::string& project_path,
                                   std::optional<std::uint32_t> pid,
                                   std::optional<std::string> mode,
                                   std::optional<std::string> stored_extra_args,
                                   const OnReady& on_ready);

// Logs that the manager's lock could not be taken and gives its error.
TollError manager_lock_failure();

}  // namespace tollbrook::wrangler
