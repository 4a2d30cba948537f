#pragma once

// The tunnel commands: the tunnel manager in front of the interface, with
// the dev server's port, address and protocol read from its supervisor.

#include "tunnel/process.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/process.hpp"

#include <string>

namespace tollbrook::commands::tunnel {

Result<tollbrook::tunnel::TunnelStatus> start_tunnel(
    std::string project_path, SharedPtr<tollbrook::tunnel::TunnelManager> tunnel_manager,
    SharedPtr<wrangler::ProcessManager> process_manager);
Status stop_tunnel(std::string project_path,
                   SharedPtr<tollbrook::tunnel::TunnelManager> tunnel_manager);
Result<tollbrook::tunnel::TunnelStatus> get_tunnel_status(
    std::string project_path, SharedPtr<tollbrook::tunnel::TunnelManager> tunnel_manager);
Result<bool> check_cloudflared_installed();

}  // namespace tollbrook::commands::tunnel
