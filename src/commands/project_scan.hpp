#pragma once

// The folder walk behind scan_projects: finds wrangler configuration files.

#include <filesystem>
#include <functional>
#include <string>

namespace tollbrook::commands::projects {

// Calls `found` for every regular file named "wrangler.toml" or "wrangler.json"
// at most five levels below `directory` (the starting folder is level 0), in
// the order the folder listings give them, depth first. Hidden entries and
// "node_modules" are skipped with everything below them, the starting folder
// included; links are followed only for the starting folder; unreadable
// folders are skipped silently.
void find_config_files(const std::string& directory,
                       const std::function<void(const std::filesystem::path&)>& found);

}  // namespace tollbrook::commands::projects
