/*
 * Turns a project path into a client for that project's running dev server. Everything needed is
 * copied from the process manager's entry while its lock is held, and the client is built after
 * the lock is released. A lock that cannot be taken and a server that is not ready come back as
 * different errors.
 */
#include "services/context.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"

#include <optional>

namespace tollbrook::services::context {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::services::context";
}

Result<ProjectContext> ProjectContext::from_string(
    std::string_view project_path, const SharedPtr<wrangler::ProcessManager>& manager) {
  logging::Span span(logging::Level::Info, kLogTarget, "new");
  TB_DEBUG(kLogTarget, "Creating project context", {"project", project_path});

  // These outlive the locked block below, because `entry` points into the manager and must not be
  // used once the guard is gone.
  std::optional<std::uint16_t> port;
  std::optional<std::string> ip;
  std::optional<std::string> local_protocol;
  std::string secret;
  std::shared_ptr<utils::http::ConnectionPool> connections;
  {
    auto guard = manager->lock();
    if (!guard) {
      const LockError error = LockError::process_manager_lock();
      TB_ERROR(kLogTarget, "Failed to acquire process manager lock",
               {"error", "poisoned lock: another task failed inside"});
      return TollError(error);
    }
    // A missing entry and one not yet ready both leave `port` empty, which the check after the
    // block reports as not running.
    if (const auto* entry = (*guard)->find(project_path); entry != nullptr && entry->ready) {
      port = entry->port;
      ip = entry->ip;
      local_protocol = entry->local_protocol;
      secret = entry->secret;
    }
    // The shared pointer lets the HTTP client use the pool after the lock is released.
    connections = (*guard)->connections();
  }

  if (!port) {
    TB_DEBUG(kLogTarget, "Wrangler not running for project: " + std::string(project_path));
    return TollError::wrangler_not_running();
  }
  TB_DEBUG(kLogTarget, "Got service port for project", {"port", *port});
  const utils::http::Client http(wrangler::api::TollbrookServiceClient::kTimeouts,
                                 std::move(connections));
  // An ip or a protocol alone is enough to have an explicit server address worked out; with
  // neither, the client gets just the port.
  if (!ip && !local_protocol)
    return ProjectContext{wrangler::api::TollbrookServiceClient(*port, std::move(secret), http)};
  return ProjectContext{wrangler::api::TollbrookServiceClient(
      *port, std::move(secret), wrangler::dev_server_address(*port, ip, local_protocol), http)};
}

}  // namespace tollbrook::services::context
