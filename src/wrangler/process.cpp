/*
 * Keeps the table of running dev servers, one per project key, and picks the port for a new one. A
 * start first returns an already running server, then is refused if the application is quitting,
 * then opens a console run and looks for a port before handing over to start_internal(). A port
 * counts as free only when it is neither in reserved_ports_ nor in use on the system. Entries of
 * servers that have exited are dropped lazily, when status() or a start looks at them, and their
 * reservation goes with them.
 */
#include "wrangler/process.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/paths.hpp"
#include "wrangler/args.hpp"
#include "wrangler/console.hpp"
#include "wrangler/project_config.hpp"

#include "utils/pause.hpp"

namespace tollbrook::wrangler {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::process";
// Highest port from which a search may begin: 65435 plus the largest offset, 99, is 65534, so the
// 16-bit candidate cannot wrap round to 0.
constexpr std::uint16_t kLastSearchStart = 65435;
constexpr int kSearchWindow = 100;
// Retries after the first check: ten checks with nine pauses of 200 ms, about 1.8 s before the
// conflict is reported.
constexpr int kFixedPortRetries = 9;

}  // namespace

WrapperGenerator default_wrapper_generator() {
  return [](const std::filesystem::path& project, ProcessMode mode,
            const std::filesystem::path& root) {
    return mode == ProcessMode::Connect ? shadow::ShadowConfig::create_connect(project, root)
                                        : shadow::ShadowConfig::create(project, root);
  };
}

ProcessManager::ProcessManager() : generator_(default_wrapper_generator()) {}

ProcessManager::ProcessManager(std::filesystem::path source_root, WrapperGenerator generator)
    : source_root_(std::move(source_root)), generator_(std::move(generator)) {}

ProcessManager::~ProcessManager() {
  stop_all();
}

// The pointer goes into the map, so it is valid only until that entry is erased. Lookups and
// changes must use the same path_key() form, or an entry would be missed.
const ProjectProcess* ProcessManager::find(std::string_view project_path) const {
  auto it = processes_.find(utils::paths::path_key(project_path));
  return it == processes_.end() ? nullptr : &it->second;
}

ProjectProcess* ProcessManager::find(std::string_view project_path) {
  auto it = processes_.find(utils::paths::path_key(project_path));
  return it == processes_.end() ? nullptr : &it->second;
}

// An existing entry for the project is replaced, not kept, so a caller must have dealt with the
// old process before.
ProjectProcess& ProcessManager::insert(std::string_view project_path, ProjectProcess process) {
  return processes_.insert_or_assign(utils::paths::path_key(project_path), std::move(process))
      .first->second;
}

const PreviousRun* ProcessManager::previous_run(std::string_view project_path) const {
  auto it = previous_runs_.find(utils::paths::path_key(project_path));
  return it == previous_runs_.end() ? nullptr : &it->second;
}

void ProcessManager::remove(std::string_view project_path) {
  processes_.erase(utils::paths::path_key(project_path));
}

// Not a pure query: finding that the process has exited removes its entry and frees its port. The
// "stopped unexpectedly" message is therefore given once, and the next call reports a plain not
// running.
WranglerStatus ProcessManager::status(std::string_view project_path) {
  auto it = processes_.find(utils::paths::path_key(project_path));
  if (it == processes_.end())
    return WranglerStatus::not_running();
  ProjectProcess& entry = it->second;
  const process::WaitResult probe = entry.handle.try_wait();
  if (probe.state == process::WaitState::Running) {
    WranglerStatus s;
    s.running = true;
    s.port = entry.port;
    s.pid = entry.handle.pid();
    s.ready = entry.ready;
    s.mode = entry.mode;
    s.ip = entry.ip;
    s.local_protocol = entry.local_protocol;
    return s;
  }
  // A failed check does not prove that the process is gone, so the entry and its port reservation
  // stay for a later call.
  if (probe.state == process::WaitState::Failed)
    return WranglerStatus::not_running(entry.mode, "Failed to check process: " + probe.error);
  // Copied out because entry refers into the map and dangles after the erase; the port is released
  // before it for the same reason.
  const ProcessMode mode = entry.mode;
  reserved_ports_.erase(entry.port);
  processes_.erase(it);
  return WranglerStatus::not_running(mode, "Wrangler stopped unexpectedly");
}

// A reserved port is a conflict even when nothing listens on it yet, as with a server still
// starting up. In that case the record may name no owner.
std::optional<PortConflictInfo> ProcessManager::check_port_conflict(std::uint16_t port) const {
  if (reserved_ports_.count(port) == 0 && process::is_port_available(port))
    return std::nullopt;
  return conflict_for(port);
}

std::optional<HealthTarget> ProcessManager::health_target(std::string_view project_path) const {
  const ProjectProcess* entry = find(project_path);
  if (entry == nullptr)
    return std::nullopt;
  return HealthTarget{entry->port, entry->ip, entry->local_protocol, entry->nonce, entry->secret};
}

std::uint16_t ProcessManager::get_configured_port(std::string_view project_path) {
  return configured_dev_port(std::filesystem::path(project_path));
}

// A port in the extra arguments wins over both the connect-mode constant and the project's
// configuration, because it is the most specific request.
std::uint16_t ProcessManager::requested_port(std::string_view project_path, ProcessMode mode,
                                             const std::optional<std::string>& extra_args) {
  if (extra_args) {
    if (auto port = args::port_from_extra_args(args::split_extra_args(*extra_args))) {
      TB_DEBUG(kLogTarget, "Using port from extra args", {"port", *port});
      return *port;
    }
  }
  return mode == ProcessMode::Connect ? kConnectModePort : get_configured_port(project_path);
}

bool ProcessManager::port_free(std::uint16_t port) const {
  return reserved_ports_.count(port) == 0 && process::is_port_available(port);
}

// Returns a result only for a live process. Unlike status(), it also drops the entry when the
// check itself fails, so that a start can go ahead.
std::optional<StartResult> ProcessManager::running_result(std::string_view project_path) {
  auto it = processes_.find(utils::paths::path_key(project_path));
  if (it == processes_.end())
    return std::nullopt;
  if (it->second.handle.try_wait().state == process::WaitState::Running)
    return StartResult{status(project_path), std::nullopt};
  reserved_ports_.erase(it->second.port);
  processes_.erase(it);
  return std::nullopt;
}

Result<std::uint64_t> ProcessManager::begin_start(std::string_view project_path) {
  // Tested before begin_run(), so a start refused during shutdown opens no console run.
  if (quitting_->tripped())
    return TollError(ProcessError::start_failed(kQuitMessage));
  return console::begin_run(project_path);
}

Result<StartResult> ProcessManager::start(std::string_view project_path, bool force_port,
                                          ProcessMode mode,
                                          const std::optional<std::string>& extra_args) {
  // Comes before begin_start() so that asking again for a running server returns its status
  // without beginning a new console run, even while quitting.
  if (auto running = running_result(project_path))
    return std::move(*running);
  const std::uint64_t run = TB_TRY(begin_start(project_path));
  const std::uint16_t port = requested_port(project_path, mode, extra_args);
  TB_DEBUG(kLogTarget, "Configured port", {"port", port}, {"mode", mode_name(mode)});
  if (port_free(port))
    return start_internal(project_path, port, mode, extra_args, run);
  // force_port means this port or none: the caller gets the conflict to show instead of a server
  // on a neighbouring port. It is a normal result, not an error.
  if (force_port)
    return StartResult{WranglerStatus::not_running(), conflict_for(port)};
  // Tries the requested port and the 99 after it, for example 8787 to 8886. Above the limit there
  // is no search and the start fails at once.
  if (port <= kLastSearchStart) {
    for (int offset = 0; offset < kSearchWindow; ++offset) {
      const auto candidate = static_cast<std::uint16_t>(port + offset);
      if (reserved_ports_.count(candidate) != 0)
        continue;
      if (process::is_port_available(candidate))
        return start_internal(project_path, candidate, mode, extra_args, run);
    }
  }
  TB_ERROR(kLogTarget, "No available port found in search range", {"start_port", port});
  return TollError(ProcessError::no_available_port());
}

Result<StartResult> ProcessManager::start_on_port(std::string_view project_path, std::uint16_t port,
                                                  ProcessMode mode,
                                                  const std::optional<std::string>& extra_args) {
  if (auto running = running_result(project_path))
    return std::move(*running);
  const std::uint64_t run = TB_TRY(begin_start(project_path));
  // Waits for one fixed port, which may be held briefly by a server that is just going down. It
  // never moves to another port; when the retries run out the conflict is returned as a result.
  // The pauses block the calling thread.
  for (int attempt = 0;; ++attempt) {
    if (port_free(port))
      return start_internal(project_path, port, mode, extra_args, run);
    if (attempt == kFixedPortRetries) {
      PortConflictInfo conflict = conflict_for(port);
      TB_WARN(kLogTarget, "Port still not available after retries", {"port", port},
              {"pid", conflict.pid ? nlohmann::json(*conflict.pid) : nlohmann::json(nullptr)},
              {"process_name", conflict.process_name ? nlohmann::json(*conflict.process_name)
                                                     : nlohmann::json(nullptr)});
      return StartResult{WranglerStatus::not_running(), std::move(conflict)};
    }
    TB_DEBUG(kLogTarget, "Port not available yet, waiting...", {"port", port},
             {"attempt", attempt + 1});
    utils::pause_ms(200);
  }
}

// The flag is tripped first, so begin_start() already refuses new starts while the running servers
// are being stopped.
void ProcessManager::shut_down() {
  quitting_->trip();
  stop_all();
}

void ProcessManager::stop_all() {
  // Counted for every project, also those whose start has no server yet.
  ++all_stops_;
  // The keys are copied first because stopping a project may erase its entry, which would
  // invalidate an iterator over processes_.
  std::vector<std::string> paths;
  for (const auto& [key, entry] : processes_)
    paths.push_back(key);
  for (const auto& path : paths)
    stop(path);
}

}  // namespace tollbrook::wrangler
