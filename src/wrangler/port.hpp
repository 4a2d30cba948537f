#pragma once

// Port probes and port conflicts: whether a port is free, which process
// listens on it, and how to get rid of that process.

#include "utils/error.hpp"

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

struct PortOwner {
  std::uint32_t pid = 0;
  std::string name;
};

// True when a listener can be bound on 127.0.0.1:port (address reuse on).
bool is_port_available(std::uint16_t port);

// The first process holding a LISTEN socket on the port, never this process.
std::optional<PortOwner> get_process_on_port(std::uint16_t port);

// Refuses pids that are not another process's: below 2, above the largest
// pid, this process and its process group.
Status check_killable_pid(std::uint64_t pid);

// SIGKILL to one pid (guarded as above), then a 500 ms pause.
Status kill_process(std::uint64_t pid);

// Kills every listener on the port, then whatever still holds it.
Status kill_process_on_port(std::uint16_t port);

// The conflict record for a busy port: its owner, if one can be named.
PortConflictInfo conflict_for(std::uint16_t port);

}  // namespace tollbrook::wrangler
