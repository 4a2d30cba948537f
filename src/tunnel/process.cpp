/*
 * Runs one cloudflared child per project and reports its state. start launches the child and hands
 * its two output streams to line readers; the stderr reader fills two shared cells, the public
 * address and the connected flag, which status reads later. Started processes are also noted in
 * records_, so that a later run can end children that outlived theirs. An entry leaves tunnels_
 * through stop, or through status once the child has exited.
 */
#include "tunnel/process.hpp"

#include "logging/log.hpp"
#include "process/handle.hpp"
#include "process/lines.hpp"
#include "process/stop.hpp"
#include "tunnel/locate.hpp"
#include "tunnel/output.hpp"
#include "utils/errors.hpp"
#include "utils/paths.hpp"
#include "utils/pause.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace tollbrook::tunnel {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::tunnel::process";
constexpr auto kGrace = std::chrono::milliseconds(500);

// Keeps the raw wait status and adds its meaning: 256 becomes "256 (exit code 1)" and 15 becomes
// "15 (signal 15)".
std::string exit_text(int status) {
  std::string text = std::to_string(status);
  if (WIFEXITED(status))
    text += " (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
  else if (WIFSIGNALED(status))
    text += " (signal " + std::to_string(WTERMSIG(status)) + ")";
  return text;
}

void read_stderr(ProjectTunnel& tunnel, const std::string& project, utils::UniqueFd stream) {
  // The sinks hold their own shared pointers and no reference to the tunnel: start moves it into
  // the map soon after this call, and it may be gone while lines still arrive.
  auto url = tunnel.url;
  auto connected = tunnel.connected;
  process::LineSinks sinks;
  sinks.line = [project, url, connected](std::string line) {
    if (is_error_line(line))
      TB_WARN(kLogTarget, "cloudflared error", {"project", project}, {"line", line});
    else
      TB_DEBUG(kLogTarget, "cloudflared stderr", {"project", project}, {"line", line});
    if (auto found = find_tunnel_url(line)) {
      TB_INFO(kLogTarget, "Tunnel URL discovered", {"project", project},
              {"url", std::string(*found)});
      url->set(std::string(*found));
    }
    if (line.find(kRegisteredText) != std::string::npos) {
      TB_INFO(kLogTarget, "Tunnel connection registered - DNS should be available now",
              {"project", project});
      connected->set(true);
    }
  };
  sinks.read_error = [project](const std::string& error) {
    TB_DEBUG(kLogTarget, "Tunnel stderr stream closed", {"project", project}, {"error", error});
  };
  sinks.done = [project] {
    TB_DEBUG(kLogTarget, "Tunnel stderr reader thread exiting", {"project", project});
  };
  process::spawn_line_reader(std::move(stream), std::move(sinks));
}

// Reading stdout also keeps the pipe from filling up, which would block the child on its next
// write.
void read_stdout(const std::string& project, utils::UniqueFd stream) {
  process::LineSinks sinks;
  sinks.line = [project](std::string line) {
    if (line.find_first_not_of(" \t\r\n") != std::string::npos)
      TB_DEBUG(kLogTarget, "cloudflared stdout", {"project", project}, {"line", line});
  };
  sinks.read_error = [project](const std::string& error) {
    TB_DEBUG(kLogTarget, "Tunnel stdout stream closed", {"project", project}, {"error", error});
  };
  sinks.done = [project] {
    TB_DEBUG(kLogTarget, "Tunnel stdout reader thread exiting", {"project", project});
  };
  process::spawn_line_reader(std::move(stream), std::move(sinks));
}

}  // namespace

std::string local_url(std::uint16_t port, const std::optional<std::string>& ip,
                      const std::optional<std::string>& local_protocol) {
  const std::string scheme = local_protocol.value_or("http");
  std::string host = (!ip || *ip == "::" || *ip == "0.0.0.0") ? "localhost" : *ip;
  if (host.find(':') != std::string::npos && !host.starts_with('['))
    host = "[" + host + "]";
  return scheme + "://" + host + ":" + std::to_string(port);
}

TunnelManager::TunnelManager(std::optional<std::filesystem::path> records_file)
    : records_(std::move(records_file)) {}

TunnelManager::~TunnelManager() {
  stop_all();
}

// The records also list this manager's own children, so this must run only while it holds none;
// start checks that.
void TunnelManager::cleanup_orphaned_processes() {
  bool signalled = false;
  for (const TunnelRecord& record : records_.load()) {
    // A recorded pid now naming another process (or none) is left alone.
    if (!record.still_running())
      continue;
    TB_INFO(kLogTarget, "Killing orphaned cloudflared process", {"pid", record.id.pid});
    // A negative pid signals the whole group. That is used only if the process leads its group;
    // otherwise the group may hold unrelated processes, and the single pid is signalled.
    const auto stat = process::proc::stat(record.id.pid);
    ::kill(stat && stat->pgid == record.id.pid ? -record.id.pid : record.id.pid, SIGTERM);
    signalled = true;
  }
  records_.clear();
  if (signalled)
    utils::pause_ms(500);
}

Result<TunnelStatus> TunnelManager::start(std::string_view project_path, std::uint16_t local_port,
                                          const std::optional<std::string>& ip,
                                          const std::optional<std::string>& local_protocol) {
  const std::string project(project_path);
  if (tunnels_.empty())
    cleanup_orphaned_processes();
  // A second start for the same project keeps the first tunnel: with one on port 8787, a call for
  // port 3000 returns 8787.
  if (auto it = tunnels_.find(utils::paths::path_key(project_path)); it != tunnels_.end()) {
    const auto url = it->second.get_url();
    TB_INFO(kLogTarget, "Tunnel already running", {"project", project},
            {"port", it->second.local_port}, {"url", url.value_or("")});
    return TunnelStatus{true, url, it->second.local_port, std::nullopt};
  }
  const auto cloudflared = find_cloudflared(true);
  if (!cloudflared) {
    return TollError(ProcessError::command_failed(
        "cloudflared", "cloudflared binary not found. Install it with: brew install cloudflared"));
  }
  const std::string url = local_url(local_port, ip, local_protocol);
  TB_INFO(kLogTarget, "Starting cloudflared tunnel", {"project", project}, {"port", local_port},
          {"local_url", url}, {"cloudflared", cloudflared->string()});

  process::SpawnRequest request;
  request.program = cloudflared->string();
  request.args = {"tunnel", "--url", url};
  // cloudflared checks the certificate of an https origin by default, and a local server's
  // self-signed one would fail that check.
  if (local_protocol.value_or("http") == "https")
    request.args.push_back("--no-tls-verify");
  auto spawned = process::ChildProcess::spawn(request);
  if (!spawned.ok()) {
    TB_ERROR(kLogTarget, "Failed to spawn cloudflared", {"error", spawned.error().detail()});
    return TollError::custom("Failed to start cloudflared: " + spawned.error().detail());
  }
  ProjectTunnel tunnel{std::move(*spawned),
                       {},
                       std::make_shared<Cell<std::optional<std::string>>>(),
                       std::make_shared<Cell<bool>>(),
                       local_port};
  const pid_t pid = tunnel.child.pid();
  TB_INFO(kLogTarget, "Cloudflared process started", {"pid", pid}, {"project", project});
  if (auto id = process::proc::identify(pid)) {
    tunnel.id = *id;
    // Spawning returns once the program runs, so this names cloudflared itself.
    records_.add({*id, project, process::proc::executable(pid).value_or("")});
  }
  read_stderr(tunnel, project, tunnel.child.take_stderr());
  read_stdout(project, tunnel.child.take_stdout());
  tunnels_.insert_or_assign(utils::paths::path_key(project_path), std::move(tunnel));
  // No address yet: the child prints it on stderr later, and status hands it out.
  return TunnelStatus{true, std::nullopt, local_port, std::nullopt};
}

// Polls the child without waiting for it; a project with no entry gets a default status. While the
// child runs, the address is held back until the connection is registered, since the host name may
// not resolve before that.
TunnelStatus TunnelManager::status(std::string_view project_path) {
  auto it = tunnels_.find(utils::paths::path_key(project_path));
  if (it == tunnels_.end())
    return {};
  ProjectTunnel& tunnel = it->second;
  const process::WaitResult probe = tunnel.child.try_wait();
  if (probe.state == process::WaitState::Running) {
    std::optional<std::string> url;
    if (tunnel.is_connected())
      url = tunnel.get_url();
    return TunnelStatus{true, url, tunnel.local_port, std::nullopt};
  }
  if (probe.state == process::WaitState::Failed) {
    TB_ERROR(kLogTarget, "Failed to check tunnel status", {"error", probe.error});
    return TunnelStatus{false, std::nullopt, std::nullopt,
                        "Failed to check status: " + probe.error};
  }
  TB_WARN(kLogTarget, "Tunnel process exited", {"project", std::string(project_path)},
          {"status", probe.status});
  // The pid is read before erase, which destroys what tunnel refers to. An exit is thus reported
  // once; the next call finds no entry.
  records_.remove(tunnel.child.pid());
  tunnels_.erase(it);
  return TunnelStatus{false, std::nullopt, std::nullopt,
                      "Tunnel exited with status: " + exit_text(probe.status)};
}

void TunnelManager::stop(std::string_view project_path) {
  const std::string project(project_path);
  auto node = tunnels_.extract(utils::paths::path_key(project_path));
  if (node.empty()) {
    TB_DEBUG(kLogTarget, "No tunnel running for project", {"project", project});
    return;
  }
  ProjectTunnel tunnel = std::move(node.mapped());
  const pid_t pid = tunnel.child.pid();
  TB_INFO(kLogTarget, "Stopping cloudflared tunnel", {"project", project},
          {"port", tunnel.local_port});
  // Whatever the child started and took out of its group goes too.
  const bool live = !tunnel.child.reaped();
  // Listed before anything is signalled: once the child dies, its descendants get a new parent and
  // can no longer be found from its pid. A reaped child's pid may already belong to another
  // process, so no tree is read then.
  const auto tree = live ? process::proc::tree(pid) : std::vector<process::proc::ProcessId>{};
  process::ProcessHandle handle = process::ProcessHandle::child(std::move(tunnel.child));
  process::terminate_group(handle, pid, kGrace, kLogTarget);
  process::kill_survivors(tree, pid, kLogTarget, live ? std::optional<pid_t>(pid) : std::nullopt);
  handle = {};  // a child still there is killed with its group and reaped
  // Dropped last, so if this program ends midway the record remains for the next cleanup.
  records_.remove(pid);
  TB_INFO(kLogTarget, "Tunnel stopped", {"project", project});
}

void TunnelManager::stop_all() {
  // Keys are copied because stop takes entries out of the map, which would break a loop over it.
  // stop runs each one through path_key again, so path_key must leave its own result unchanged.
  std::vector<std::string> keys;
  for (const auto& [key, tunnel] : tunnels_)
    keys.push_back(key);
  for (const auto& key : keys)
    stop(key);
}

SharedPtr<TunnelManager> create_tunnel_manager() {
  return make_shared_state<TunnelManager>();
}

}  // namespace tollbrook::tunnel
