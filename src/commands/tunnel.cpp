/*
 * Starts, stops and reports a project's tunnel by calling the tunnel manager under its lock. A
 * start first asks the process manager for the dev server's status and goes on only when the
 * server is running, ready and has a port. That status then supplies the port, address and
 * protocol for the tunnel. A lock that cannot be taken is logged and returned as an error.
 */
#include "commands/tunnel.hpp"

#include "logging/log.hpp"
#include "tunnel/locate.hpp"
#include "utils/errors.hpp"

namespace tollbrook::commands::tunnel {

namespace tn = tollbrook::tunnel;

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::commands::tunnel";
constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

// The guard is moved out to the caller, so the lock lasts until the caller's own guard goes out of
// scope.
Result<Shared<tn::TunnelManager>::Guard> acquire_tunnel_lock(
    const SharedPtr<tn::TunnelManager>& manager) {
  auto guard = manager->lock();
  if (!guard) {
    TB_ERROR(kLogTarget, "Failed to acquire tunnel manager lock", {"error", kPoisoned});
    return TollError(LockError::other_lock("Failed to acquire tunnel manager lock"));
  }
  return std::move(*guard);
}

// The dev server's status, read under the supervisor's lock alone.
Result<wrangler::WranglerStatus> dev_server_status(
    const std::string& project_path, const SharedPtr<wrangler::ProcessManager>& manager) {
  auto guard = manager->lock();
  if (!guard) {
    TB_ERROR(kLogTarget, "Failed to acquire process manager lock", {"error", kPoisoned});
    return TollError(LockError::process_manager_lock());
  }
  return (*guard)->status(project_path);
}

}  // namespace

Result<tn::TunnelStatus> start_tunnel(std::string project_path,
                                      SharedPtr<tn::TunnelManager> tunnel_manager,
                                      SharedPtr<wrangler::ProcessManager> process_manager) {
  TB_INFO(kLogTarget, "Starting tunnel", {"project", project_path});
  const auto status = TB_TRY(dev_server_status(project_path, process_manager));
  // A server that is still coming up counts as not running: running true with ready false gives
  // the same error as a stopped one.
  if (!status.running || !status.ready) {
    TB_ERROR(kLogTarget, "Cannot start tunnel - wrangler not running", {"project", project_path});
    return TollError(ServiceError::dev_server_not_running());
  }
  // This test is what permits the dereferences of the port below.
  if (!status.port) {
    TB_ERROR(kLogTarget, "Wrangler running but no port assigned", {"project", project_path});
    return TollError(ServiceError::no_port_assigned());
  }
  // A missing address or protocol is only logged as empty text; the start call receives the
  // optional values as they are.
  TB_INFO(kLogTarget, "Starting tunnel for local port", {"project", project_path},
          {"port", *status.port}, {"ip", status.ip.value_or("")},
          {"local_protocol", status.local_protocol.value_or("")});
  // The process manager's lock was released when dev_server_status returned, so the two locks are
  // never held together here.
  auto guard = TB_TRY(acquire_tunnel_lock(tunnel_manager));
  return guard->start(project_path, *status.port, status.ip, status.local_protocol);
}

Status stop_tunnel(std::string project_path, SharedPtr<tn::TunnelManager> tunnel_manager) {
  TB_INFO(kLogTarget, "Stopping tunnel", {"project", project_path});
  auto guard = TB_TRY(acquire_tunnel_lock(tunnel_manager));
  guard->stop(project_path);
  return ok_status();
}

Result<tn::TunnelStatus> get_tunnel_status(std::string project_path,
                                           SharedPtr<tn::TunnelManager> tunnel_manager) {
  auto guard = TB_TRY(acquire_tunnel_lock(tunnel_manager));
  return guard->status(project_path);
}

// A missing program is the value false, not an error.
Result<bool> check_cloudflared_installed() {
  return tn::find_cloudflared(false).has_value();
}

}  // namespace tollbrook::commands::tunnel
