// Start-up: the source root, and the recovery of the servers an earlier run
// left in the registry.

#include "logging/log.hpp"
#include "process/proc.hpp"
#include "utils/pause.hpp"
#include "wrangler/health.hpp"
#include "wrangler/ownership.hpp"
#include "wrangler/process.hpp"
#include "wrangler/registry.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace tollbrook::wrangler {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::process";
constexpr auto kHealthTimeout = std::chrono::seconds(1);

// Signal 0 tests for existence without delivering anything. A zombie still answers it, so state Z
// counts as dead here; a process whose stat cannot be read counts as alive.
bool alive(pid_t pid) {
  if (pid <= 1 || ::kill(pid, 0) != 0)
    return false;
  const auto stat = process::proc::stat(pid);
  return !(stat && stat->state == 'Z');
}

// The group of a leader that is gone but left our runtime behind.
void stop_orphaned_group(pid_t pgid) {
  // A pgid of 1 would turn the kill below into kill(-1), which signals every process we may reach.
  // A living leader also ends here, since only groups without one are meant.
  if (pgid <= 1 || alive(pgid) || !ownership::group_holds_ours(pgid))
    return;
  TB_INFO(kLogTarget, "Stopping process group left by a dead dev server", {"pgid", pgid});
  ::kill(-pgid, SIGTERM);
  utils::pause_ms(500);
  // Members are looked up again after the pause, so SIGKILL goes out only when something outlasted
  // SIGTERM.
  if (!process::proc::group_members(pgid).empty())
    ::kill(-pgid, SIGKILL);
}

// SIGTERM, then SIGKILL after 500 ms, to a recorded pid that /proc confirms
// is still a dev server of ours; anything else is left alone.
void kill_orphaned_process(std::uint32_t recorded, std::optional<std::uint16_t> port) {
  const auto pid = static_cast<pid_t>(recorded);
  if (pid <= 1)
    return;
  // The recorded pid doubles as a group id: a leader may be gone while its runtime lives on in the
  // group and holds the port.
  if (!alive(pid)) {
    stop_orphaned_group(pid);
    return;
  }
  // Pids are reused once a process ends, so the number alone proves nothing. The command line must
  // match, and the port too when the caller knows it.
  if (!ownership::is_our_wrangler(pid, port)) {
    TB_DEBUG(kLogTarget, "Recorded pid is no longer a dev server of ours, leaving it",
             {"pid", pid});
    return;
  }
  TB_INFO(kLogTarget, "Killing unrecoverable orphaned process", {"pid", pid});
  // The server's runtime (workerd) lives in its group and below it, and
  // would keep the port when only the leader went.
  const auto tree = process::proc::tree(pid);
  // A negative target signals a whole group, which is right only when the pid leads it. Pid 4000
  // in group 4000 gives -4000; pid 4000 in group 3900 gives just 4000, because that group can hold
  // processes that are not ours.
  const auto stat = process::proc::stat(pid);
  const pid_t target = stat && stat->pgid == pid ? -pid : pid;
  ::kill(target, SIGTERM);
  utils::pause_ms(500);
  if (alive(pid)) {
    TB_WARN(kLogTarget, "Force killing process that didn't respond to SIGTERM", {"pid", pid});
    ::kill(target, SIGKILL);
  }
  // The tree was taken before the first signal because children of a dead parent are re-parented
  // and no longer found below it. This reaches descendants outside the group; the identity test
  // comes first as a pid may have been reused during the pause.
  for (const auto& id : tree) {
    if (id.still_same())
      ::kill(id.pid, SIGKILL);
  }
}

// The tests run from cheap to costly: existence, command line, port, then an HTTP probe of up to a
// second. The first failure decides, and the caller then hands the entry to kill_orphaned_process.
bool is_process_healthy(const registry::TrackedProcess& entry) {
  const auto pid = static_cast<pid_t>(entry.pid);
  if (!alive(pid)) {
    TB_DEBUG(kLogTarget, "Process is not alive", {"pid", entry.pid});
    return false;
  }
  const auto cmdline = process::proc::cmdline(pid);
  if (!ownership::is_our_wrangler(cmdline, entry.port)) {
    TB_DEBUG(kLogTarget, "Process is not the recorded dev server", {"pid", entry.pid});
    return false;
  }
  // A port that can still be bound has no server behind it, so the probe is not worth waiting for.
  if (process::is_port_available(entry.port)) {
    TB_DEBUG(kLogTarget, "Port is not in use", {"pid", entry.pid}, {"port", entry.port});
    return false;
  }
  // The registry does not store the nonce and secret of a start, so they are read back from the
  // server's own command line.
  const auto vars = ownership::start_vars(cmdline).value_or(shadow::StartVars{});
  const HealthTarget target{entry.port, entry.ip, entry.local_protocol, vars.nonce, vars.secret};
  const HealthOutcome outcome = probe_health(target, kHealthTimeout);
  if (outcome.healthy) {
    TB_DEBUG(kLogTarget, "Health check passed", {"pid", entry.pid}, {"port", entry.port});
    return true;
  }
  if (outcome.status) {
    TB_DEBUG(kLogTarget, "Health check returned non-success", {"pid", entry.pid},
             {"port", entry.port}, {"status", *outcome.status});
  } else {
    TB_DEBUG(kLogTarget, "Health check failed", {"pid", entry.pid}, {"port", entry.port},
             {"error", outcome.problem});
  }
  return false;
}

// The legacy file holds bare pids, with no port or project to adopt a server by, so each one that
// proves to be ours is stopped. The file goes last, after its pids were dealt with; one without a
// usable pid stays where it is.
void run_legacy_pass() {
  const auto path = registry::legacy_pid_file_path();
  if (!path)
    return;
  std::ifstream in(*path, std::ios::binary);
  if (!in)
    return;
  std::ostringstream text;
  text << in.rdbuf();
  const auto pids = registry::parse_legacy_pids(text.str());
  if (pids.empty())
    return;
  TB_INFO(kLogTarget, "Found legacy PID file, killing all orphaned processes",
          {"count", pids.size()});
  for (std::uint32_t pid : pids)
    kill_orphaned_process(pid, std::nullopt);
  std::error_code ignored;
  fs::remove(*path, ignored);
}

// The link names the running binary itself, so the result does not depend on the working directory
// or on how the program was called.
std::optional<fs::path> executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path())
    return std::nullopt;
  return exe.parent_path();
}

}  // namespace

// A missing, unreadable, unparsable or empty registry leads to the legacy pass. Otherwise each
// entry is either adopted, which fills processes_, pids_ and reserved_ports_ together, or dropped
// from the registry.
void ProcessManager::recover_tracked_processes() {
  auto entries = registry::load_tracked_processes();
  if (entries.empty()) {
    run_legacy_pass();
    return;
  }
  TB_INFO(kLogTarget, "Attempting to recover tracked processes", {"count", entries.size()});
  std::vector<registry::TrackedProcess> kept;
  for (const auto& entry : entries) {
    if (!is_process_healthy(entry)) {
      TB_INFO(kLogTarget, "Process not healthy, killing", {"pid", entry.pid}, {"port", entry.port},
              {"project", entry.project_path});
      kill_orphaned_process(entry.pid, entry.port);
      continue;
    }
    const auto id = process::proc::identify(static_cast<pid_t>(entry.pid));
    if (!id)
      continue;  // gone since its health check
    TB_INFO(kLogTarget, "Recovered healthy process", {"pid", entry.pid}, {"port", entry.port},
            {"project", entry.project_path});
    pids_.insert(entry.pid);
    reserved_ports_.insert(entry.port);
    // The registry has no extra arguments and no wrapper configuration, so those two fields stay
    // empty for an adopted server.
    ProjectProcess adopted;
    adopted.port = entry.port;
    adopted.ready = true;
    adopted.mode = entry.mode;
    adopted.handle = process::ProcessHandle::external(*id);
    adopted.ip = entry.ip;
    adopted.local_protocol = entry.local_protocol;
    auto vars = ownership::start_vars(process::proc::cmdline(static_cast<pid_t>(entry.pid)))
                    .value_or(shadow::StartVars{});
    adopted.nonce = std::move(vars.nonce);
    adopted.secret = std::move(vars.secret);
    insert(entry.project_path, std::move(adopted));
    kept.push_back(entry);
  }
  // Written even when nothing was kept, so that the next run does not go through the same dead
  // entries again.
  registry::rewrite_tracking_file(kept);
  if (auto legacy = registry::legacy_pid_file_path()) {
    std::error_code ignored;
    fs::remove(*legacy, ignored);
  }
}

// Looks for the root from the executable's folder upwards, through at most ten folders: a binary
// in /r/build/bin tries /r/build/bin, /r/build, then /r. Recovery finishes before the manager is
// returned, so no start can compete with an adopted server for its port.
SharedPtr<ProcessManager> create_process_manager() {
  fs::path root;
  if (auto dir = executable_dir()) {
    fs::path folder = *dir;
    for (int i = 0; i < 10; ++i) {
      std::error_code ec;
      if (fs::exists(folder / "packages" / "tollbrook-api", ec)) {
        root = folder;
        break;
      }
      // The parent of "/" is "/" itself, so the comparison is what ends the climb at the top.
      if (!folder.has_parent_path() || folder.parent_path() == folder)
        break;
      folder = folder.parent_path();
    }
  }
  if (root.empty()) {
    TB_WARN(kLogTarget, "Could not find monorepo root, using current directory");
    std::error_code ec;
    root = fs::current_path(ec);
  }
  TB_INFO(kLogTarget, "Tollbrook root directory", {"root", root.string()});
  auto manager = make_shared_state<ProcessManager>(root);
  if (auto guard = manager->lock())
    (*guard)->recover_tracked_processes();
  return manager;
}

}  // namespace tollbrook::wrangler
