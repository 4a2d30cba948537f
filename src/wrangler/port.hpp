#pragma once

// Port conflicts of a dev-server start: the port asked for and the process
// that holds it. The probes themselves live in process/port.hpp.

#include "process/port.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tollbrook::wrangler {

struct PortConflictInfo {
  std::uint16_t port = 0;
  std::optional<std::uint16_t> configured_port;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> process_name;
  bool operator==(const PortConflictInfo&) const = default;
};
// Sorted keys in a plain json; the ordered form keeps the record's key order.
void to_json(nlohmann::json& j, const PortConflictInfo& info);
void to_json(nlohmann::ordered_json& j, const PortConflictInfo& info);

// The conflict record for a busy port: its owner, if one can be named.
PortConflictInfo conflict_for(std::uint16_t port);

}  // namespace tollbrook::wrangler
