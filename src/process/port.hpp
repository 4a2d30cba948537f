#pragma once

// Port probes: whether a port is free, which process listens on it, and how
// to get rid of that process.

#include "utils/error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tollbrook::process {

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

// SIGKILL to one pid, then a 500 ms pause. Besides the guards above, the
// process must run as this user and hold a LISTEN socket (on `port` when one
// is given): only a port's owner is ever the conflict shown. A process that
// is already gone counts as killed.
Status kill_process(std::uint64_t pid, std::optional<std::uint16_t> port = std::nullopt);

// Kills every listener on the port that runs as this user, then whatever
// still holds it.
Status kill_process_on_port(std::uint16_t port);

}  // namespace tollbrook::process
