// The stop sequence: TERM to the server's group, a grace period, KILL to the
// group, then whatever of the server's own process tree still remains.

#include "process/stop.hpp"
#include "logging/log.hpp"
#include "utils/paths.hpp"
#include "utils/pause.hpp"
#include "wrangler/process.hpp"
#include "wrangler/registry.hpp"

#include <signal.h>

#include <chrono>

namespace tollbrook::wrangler {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::process";
constexpr auto kGrace = std::chrono::seconds(3);

}  // namespace

std::uint64_t ProcessManager::stops(std::string_view project_path) const {
  const auto it = stops_.find(utils::paths::path_key(project_path));
  return all_stops_ + (it == stops_.end() ? 0 : it->second);
}

void ProcessManager::stop(std::string_view project_path) {
  // Counted even without a server: a start may be on its way to spawning one.
  ++stops_[utils::paths::path_key(project_path)];
  auto it = processes_.find(utils::paths::path_key(project_path));
  if (it == processes_.end())
    return;
  ProjectProcess entry = std::move(it->second);
  previous_runs_.insert_or_assign(it->first, PreviousRun{entry.port, entry.mode, entry.extra_args});
  processes_.erase(it);
  reserved_ports_.erase(entry.port);
  const auto maybe_pid = entry.handle.pid();
  if (!maybe_pid || *maybe_pid < 2)
    return;  // nothing of ours to signal
  const auto pid = static_cast<pid_t>(*maybe_pid);
  const std::uint16_t port = entry.port;
  TB_INFO(kLogTarget, "Stopping wrangler process", {"pid", pid}, {"port", port});

  // A leader already reaped (or gone, when adopted) may have lent its pid to
  // another process: only its former group members are signalled below, and
  // nothing at all once the number names a process that is not ours.
  const bool ours = entry.handle.holds_pid();
  const auto tree = ours ? process::proc::tree(pid) : std::vector<process::proc::ProcessId>{};
  process::terminate_group(entry.handle, pid, kGrace, kLogTarget);

  // Something of the server's own tree still listening on its port.
  if (auto owner = process::get_process_on_port(port)) {
    const auto owner_pid = static_cast<pid_t>(owner->pid);
    const auto owner_stat = process::proc::stat(owner_pid);
    if (process::in_tree(tree, owner_pid) || (ours && owner_stat && owner_stat->pgid == pid)) {
      TB_WARN(kLogTarget, "Found lingering process on port, killing it", {"port", port},
              {"remaining_pid", owner->pid});
      ::kill(owner_pid, SIGKILL);
      utils::pause_ms(100);
    }
  }

  // Processes of the tree that left the group or outlived the signals, and
  // anything the group gained since: gone before the stop answers.
  process::kill_survivors(tree, pid, kLogTarget, ours ? std::optional<pid_t>(pid) : std::nullopt);

  pids_.erase(static_cast<std::uint32_t>(pid));
  auto entries = registry::load_tracked_processes();
  std::erase_if(entries, [&](const registry::TrackedProcess& e) {
    return e.pid == static_cast<std::uint32_t>(pid);
  });
  registry::rewrite_tracking_file(entries);
}

}  // namespace tollbrook::wrangler
