#pragma once

// The place of the `cloudflared` supervisor, keyed by project path. For now
// it holds no tunnels: stop_all() has nothing to stop. Its children will be
// spawned and stopped through src/process/, as the dev servers' are.

#include "utils/shared.hpp"

namespace tollbrook::tunnel {

class TunnelManager {
 public:
  TunnelManager() = default;
  ~TunnelManager();  // calls stop_all()
  TunnelManager(const TunnelManager&) = delete;
  TunnelManager& operator=(const TunnelManager&) = delete;

  // Stops every tunnel, ignoring each stop's failure; none are held yet.
  void stop_all();
};

SharedPtr<TunnelManager> create_tunnel_manager();

}  // namespace tollbrook::tunnel
