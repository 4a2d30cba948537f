#pragma once

// Whether a process is a dev server this application started. Registry
// entries name processes by pid alone, and a pid outlives its owner, so no
// recorded pid is signalled before /proc confirms it.

#include "wrangler/shadow/start_vars.hpp"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::wrangler::ownership {

// The command line names a generated configuration ("-c" with a file in a
// ".tollbrook/projects/" wrapper folder) and, when given, the port variable.
bool is_our_wrangler(const std::vector<std::string>& cmdline,
                     std::optional<std::uint16_t> port = std::nullopt);
bool is_our_wrangler(pid_t pid, std::optional<std::uint16_t> port = std::nullopt);

// The start values of the server: read from the wrapper folder of the
// configuration its command line names, since they never travel on it.
std::optional<shadow::StartVars> start_vars(const std::vector<std::string>& cmdline);

// Whether a live process of group `pgid` is part of a dev server of ours
// (the local runtime "workerd" or a process naming our wrapper folder).
bool group_holds_ours(pid_t pgid);

}  // namespace tollbrook::wrangler::ownership
