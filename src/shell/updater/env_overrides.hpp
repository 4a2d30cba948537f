#pragma once

// Updater settings from the environment, for test programs only:
// TOLLBROOK_UPDATER_ENDPOINT, TOLLBROOK_UPDATER_PUBKEY and
// TOLLBROOK_UPDATER_CA_FILE replace the build's values when set. The shipped
// program never calls this, so its endpoint and key stay those of the build.

#include "shell/context.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tollbrook::shell {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

UpdaterSettings with_env_overrides(UpdaterSettings settings, const EnvLookup& lookup);

// Reads this process's environment.
std::optional<std::string> process_env(const char* name);

}  // namespace tollbrook::shell
