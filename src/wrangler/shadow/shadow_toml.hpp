#pragma once

// The generated wrangler.toml of both modes.

#include <filesystem>
#include <string>

namespace tollbrook::wrangler::config {
struct WranglerConfig;
}

namespace tollbrook::wrangler::shadow {

// Managed mode: the project's configuration with the wrapper module as main.
// Relative paths in `config` should already be absolute (with_absolute_paths).
std::string create_shadow_toml(const config::WranglerConfig& config,
                               const std::filesystem::path& main_path);

// Connect mode: only what the inspection API needs to reach the local state.
std::string create_connect_shadow_toml(const config::WranglerConfig& config,
                                       const std::filesystem::path& connect_module_path);

}  // namespace tollbrook::wrangler::shadow
