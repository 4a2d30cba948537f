#pragma once

// The escalating stop of a process group: TERM, a grace period, KILL, and a
// sweep of whatever the leader started that outlived the signals.

#include "process/handle.hpp"
#include "process/proc.hpp"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace tollbrook::process {

// TERM to the leader's group unless it has exited, then up to `grace` for
// it to go, then KILL to the group. Logs under `log_target`.
void terminate_group(ProcessHandle& leader, pid_t pid, std::chrono::milliseconds grace,
                     std::string_view log_target);

// Whether `pid` is a member of `tree` that is still the same process.
bool in_tree(const std::vector<proc::ProcessId>& tree, pid_t pid);

// SIGKILL to every member of `tree` still the same process and, when
// `group` is given, to every live member of that process group; then waits,
// re-killing, until none of them lives on, so a stop that returns has left
// nothing behind. Gives up after `limit` (a process stuck in the kernel).
void kill_survivors(const std::vector<proc::ProcessId>& tree, pid_t parent,
                    std::string_view log_target, std::optional<pid_t> group = std::nullopt,
                    std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace tollbrook::process
