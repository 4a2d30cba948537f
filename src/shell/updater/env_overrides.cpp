/*
 * Replaces updater settings with values from a lookup, leaving a setting alone when its variable
 * is not set.
 */
#include "shell/updater/env_overrides.hpp"

#include <cstdlib>

namespace tollbrook::shell {

UpdaterSettings with_env_overrides(UpdaterSettings settings, const EnvLookup& lookup) {
  // Set but empty counts: it takes the build's value away.
  if (auto endpoint = lookup("TOLLBROOK_UPDATER_ENDPOINT")) {
    // One variable replaces the whole list: two built-in endpoints become one, or none when the
    // value is empty.
    settings.endpoints.clear();
    if (!endpoint->empty())
      settings.endpoints.push_back(std::move(*endpoint));
  }
  if (auto pubkey = lookup("TOLLBROOK_UPDATER_PUBKEY"))
    settings.pubkey = std::move(*pubkey);
  if (auto ca_file = lookup("TOLLBROOK_UPDATER_CA_FILE"))
    settings.ca_file = std::move(*ca_file);
  return settings;
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty must stay apart, as an empty value clears a setting.
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

}  // namespace tollbrook::shell
