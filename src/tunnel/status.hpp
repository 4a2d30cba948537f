#pragma once

// The tunnel status record the tunnel commands answer with.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tollbrook::tunnel {

struct TunnelStatus {
  bool running = false;
  std::optional<std::string> public_url;
  std::optional<std::uint16_t> local_port;
  std::optional<std::string> error;
  bool operator==(const TunnelStatus&) const = default;
};
// Always all four keys, snake_case, null for an absent value.
void to_json(nlohmann::ordered_json& j, const TunnelStatus& status);

}  // namespace tollbrook::tunnel
