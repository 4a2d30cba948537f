#pragma once

// The dev-server status records the commands answer with.

#include "wrangler/port.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::wrangler {

enum class ProcessMode { Managed, Connect };

// "managed" or "connect" (JSON); "Managed" or "Connect" (log fields).
std::string_view mode_json(ProcessMode mode);
std::string_view mode_name(ProcessMode mode);
std::optional<ProcessMode> parse_mode(std::string_view text);
// The start commands' rule: exactly "connect" selects connect mode.
ProcessMode mode_from_arg(const std::optional<std::string>& mode);

struct WranglerStatus {
  bool running = false;
  std::optional<std::uint16_t> port;
  std::optional<std::uint32_t> pid;
  bool ready = false;
  bool external = false;
  ProcessMode mode = ProcessMode::Managed;
  std::optional<std::string> error;
  std::optional<std::string> ip;
  std::optional<std::string> local_protocol;

  static WranglerStatus not_running(ProcessMode mode = ProcessMode::Managed,
                                    std::optional<std::string> error = std::nullopt);
  bool operator==(const WranglerStatus&) const = default;
};
// Sorted keys in a plain json; the ordered form keeps the record's key order.
void to_json(nlohmann::json& j, const WranglerStatus& status);
void to_json(nlohmann::ordered_json& j, const WranglerStatus& status);

struct StartResult {
  WranglerStatus status;
  std::optional<PortConflictInfo> port_conflict;
};
// Sorted keys in a plain json; the ordered form keeps the record's key order.
void to_json(nlohmann::json& j, const StartResult& result);
void to_json(nlohmann::ordered_json& j, const StartResult& result);

}  // namespace tollbrook::wrangler
