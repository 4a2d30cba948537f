/*
 * Turns a tunnel status into a JSON object in fixed key order; only an absent optional becomes
 * null, so a present port 0 stays 0.
 */
#include "tunnel/status.hpp"

namespace tollbrook::tunnel {

void to_json(nlohmann::ordered_json& j, const TunnelStatus& status) {
  auto opt = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
  j = nlohmann::ordered_json{{"running", status.running},
                             {"public_url", opt(status.public_url)},
                             {"local_port", opt(status.local_port)},
                             {"error", opt(status.error)}};
}

}  // namespace tollbrook::tunnel
