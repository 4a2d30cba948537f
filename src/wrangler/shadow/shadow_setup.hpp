#pragma once

// The steps of ShadowConfig::create and create_connect around reading the
// project's configuration, kept apart so each can run on its own.

#include "utils/error.hpp"
#include "wrangler/shadow/shadow_config.hpp"

#include <filesystem>

namespace tollbrook::wrangler::shadow {

enum class WrapperMode { Managed, Connect };

// <data folder>/projects/<hash>[-connect], created 0700, with the .dev.vars link.
Result<std::filesystem::path> prepare_wrapper_folder(const std::filesystem::path& project_path,
                                                     WrapperMode mode);

// Everything after the configuration is read: persist folder, worker module
// and generated wrangler.toml. `config_file` is the project's own file; its
// folder anchors the relative paths of the configuration.
Result<ShadowConfig> write_wrapper_files(const std::filesystem::path& shadow_dir,
                                         const std::filesystem::path& project_path,
                                         const std::filesystem::path& config_file,
                                         const config::WranglerConfig& config,
                                         const std::filesystem::path& tollbrook_root,
                                         WrapperMode mode);

}  // namespace tollbrook::wrangler::shadow
