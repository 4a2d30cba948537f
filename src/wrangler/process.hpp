#pragma once

// The one supervisor of all `wrangler dev` children, keyed by project path:
// port choice and reservation, start, stop with escalation, status, and the
// recovery of servers left by an earlier run.

#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/child.hpp"
#include "wrangler/health.hpp"
#include "wrangler/port.hpp"
#include "wrangler/proc.hpp"
#include "wrangler/shadow/shadow_config.hpp"
#include "wrangler/status.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace tollbrook::wrangler {

// A server spawned by this run, or one adopted by pid from the registry.
// A default handle holds no process at all and is never signalled.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  static ProcessHandle child(ChildProcess process);
  // Known by its start time too: once it has gone, a process that reuses
  // its pid is not it.
  static ProcessHandle external(proc::ProcessId id);

  std::optional<std::uint32_t> pid() const;
  // Never blocks. An adopted process is probed with signal 0.
  WaitResult try_wait();
  // False when the pid may now name another process (an adopted one that
  // was replaced, or a child already reaped).
  bool holds_pid() const;

 private:
  struct External {
    proc::ProcessId id;
  };
  std::variant<std::monostate, ChildProcess, External> process_;
};

struct ProjectProcess {
  std::uint16_t port = 0;
  bool ready = false;  // set once the server passed its health check
  ProcessMode mode = ProcessMode::Managed;
  ProcessHandle handle;
  std::optional<shadow::ShadowConfig> shadow_config;
  std::optional<std::string> ip;
  std::optional<std::string> local_protocol;
  std::optional<std::string> extra_args;  // as started; restarts reuse them
  std::string nonce;                      // echoed by this start's health route
  std::string secret;                     // the API's per-start secret; never logged
};

// Writes the wrapper folder for one start. The default calls ShadowConfig.
using WrapperGenerator = std::function<Result<shadow::ShadowConfig>(
    const std::filesystem::path& project, ProcessMode mode,
    const std::filesystem::path& source_root)>;
WrapperGenerator default_wrapper_generator();

inline constexpr std::uint16_t kConnectModePort = 8788;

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
  void remove(std::string_view project_path);

  Result<StartResult> start(std::string_view project_path, bool force_port, ProcessMode mode,
                            const std::optional<std::string>& extra_args);
  Result<StartResult> start_on_port(std::string_view project_path, std::uint16_t port,
                                    ProcessMode mode, const std::optional<std::string>& extra_args);
  void stop(std::string_view project_path);
  void stop_all();
  WranglerStatus status(std::string_view project_path);
  std::optional<PortConflictInfo> check_port_conflict(std::uint16_t port) const;

  // What the health check of a start must reach, for the project's entry.
  std::optional<HealthTarget> health_target(std::string_view project_path) const;

  // Adopts healthy servers of the registry and stops the rest.
  void recover_tracked_processes();

  const std::set<std::uint16_t>& reserved_ports() const { return reserved_ports_; }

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
                                     ProcessMode mode,
                                     const std::optional<std::string>& extra_args);
  // Drops the project's entry when its process has gone; true when it is still running.
  std::optional<StartResult> running_result(std::string_view project_path);
  bool port_free(std::uint16_t port) const;

  std::map<std::string, ProjectProcess> processes_;  // keyed by utils::paths::path_key
  std::set<std::uint16_t> reserved_ports_;
  std::filesystem::path source_root_;
  std::set<std::uint32_t> pids_;
  WrapperGenerator generator_;
  std::vector<std::string> ui_origins_;
};

SharedPtr<ProcessManager> create_process_manager();

}  // namespace tollbrook::wrangler
