#include "tunnel/process.hpp"

namespace tollbrook::tunnel {

TunnelManager::~TunnelManager() {
  stop_all();
}

void TunnelManager::stop_all() {}

SharedPtr<TunnelManager> create_tunnel_manager() {
  return make_shared_state<TunnelManager>();
}

}  // namespace tollbrook::tunnel
