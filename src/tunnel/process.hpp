#pragma once

// The owner of all `cloudflared` children, keyed by project path.

#include "utils/shared.hpp"

namespace tollbrook::tunnel {

class TunnelManager {
 public:
  TunnelManager() = default;
  ~TunnelManager();
  TunnelManager(const TunnelManager&) = delete;
  TunnelManager& operator=(const TunnelManager&) = delete;

  // Stops every tunnel, ignoring each stop's failure.
  void stop_all();
};

SharedPtr<TunnelManager> create_tunnel_manager();

}  // namespace tollbrook::tunnel
