#pragma once

#include "shell/shell.hpp"

namespace tollbrook::shell {

// Each returns the exit status; a restart never returns.
int run_headless(ShellHooks& hooks);
int run_browser(const AppContext& context, const ShellOptions& options, ShellHooks& hooks);
// Returns none when no display can be opened, so the caller can serve instead.
std::optional<int> run_native(const AppContext& context, ShellHooks& hooks);

bool display_available();

}  // namespace tollbrook::shell
