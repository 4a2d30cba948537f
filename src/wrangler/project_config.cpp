/*
 * Finds a project's wrangler configuration and reads its dev port; a folder without one, a file
 * that fails to parse and a file that sets no port all give the default.
 */
#include "wrangler/project_config.hpp"

#include "wrangler/config/config.hpp"

namespace tollbrook::wrangler {

std::optional<std::filesystem::path> find_project_config(const std::filesystem::path& project) {
  return config::WranglerConfig::find_in_directory(project);
}

std::uint16_t configured_dev_port(const std::filesystem::path& project) {
  auto file = find_project_config(project);
  if (!file)
    return kDefaultDevPort;
  auto parsed = config::WranglerConfig::from_file(*file);
  if (!parsed.ok() || !parsed->dev || !parsed->dev->port)
    return kDefaultDevPort;
  return *parsed->dev->port;
}

}  // namespace tollbrook::wrangler
