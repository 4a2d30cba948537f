#pragma once

// What the tunnel manager reads in cloudflared's standard error: the public
// address of the quick tunnel and the line saying the connection is registered.

#include <optional>
#include <string_view>

namespace tollbrook::tunnel {

// The host name of the quick tunnels' addresses.
inline constexpr std::string_view kQuickTunnelDomain = "trycloudflare.com";
inline constexpr std::string_view kRegisteredText = "Registered tunnel connection";

// The leftmost "https://" + one host label + "." + the quick-tunnel domain.
// A plain scan (linear in the line) instead of a regular expression, whose
// backtracking could exhaust the stack on a long line.
std::optional<std::string_view> find_tunnel_url(std::string_view line);

// Lines cloudflared means as failures: "ERR", "error" or "failed" inside.
bool is_error_line(std::string_view line);

}  // namespace tollbrook::tunnel
