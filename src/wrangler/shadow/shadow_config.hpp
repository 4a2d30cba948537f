#pragma once

// The wrapper folder prepared for one start of a project's dev server: the
// generated worker module, the generated configuration and the .dev.vars link.

#include "utils/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tollbrook::wrangler::config {
struct WranglerConfig;
}

namespace tollbrook::wrangler::shadow {

struct ShadowConfig {
  std::filesystem::path shadow_dir;
  std::filesystem::path toml_path;
  std::filesystem::path wrapper_path;
  std::filesystem::path persist_path;
  std::optional<std::string> ip;
  std::optional<std::string> local_protocol;

  // Managed mode: the module imports the user's worker and wraps it.
  static Result<ShadowConfig> create(const std::filesystem::path& project_path,
                                     const std::filesystem::path& tollbrook_root);
  // Connect mode: the module serves only the inspection API.
  static Result<ShadowConfig> create_connect(const std::filesystem::path& project_path,
                                             const std::filesystem::path& tollbrook_root);

  // The default dev command line; `config_file` is the project's own configuration.
  std::vector<std::string> get_wrangler_args(const std::filesystem::path& config_file,
                                             std::uint16_t port) const;

  // Links the project's .dev.vars into the wrapper folder, where wrangler
  // reads it. One that is there but not a regular file (a named pipe would
  // hold wrangler's read forever) fails as the project readers refuse it.
  static Status symlink_dev_vars(const std::filesystem::path& project_path,
                                 const std::filesystem::path& shadow_dir);
  static std::tuple<std::filesystem::path, std::optional<std::string>, std::optional<std::string>>
  extract_dev_config(const config::WranglerConfig& config,
                     const std::filesystem::path& project_path);
};

}  // namespace tollbrook::wrangler::shadow
