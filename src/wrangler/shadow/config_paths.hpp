#pragma once

// The generated configuration lives in the wrapper folder, so paths that the
// user's configuration gives relative to its own folder must be made absolute
// before they are copied.

#include <filesystem>

namespace tollbrook::wrangler::config {
struct WranglerConfig;
}

namespace tollbrook::wrangler::shadow {

// A copy of `config` whose assets.directory, site.bucket, build.cwd,
// build.watch_dir and tsconfig are absolute, resolved against `config_dir`.
config::WranglerConfig with_absolute_paths(const config::WranglerConfig& config,
                                           const std::filesystem::path& config_dir);

// `path` when absolute, else `base` / `path`; both lexically normalised.
std::filesystem::path resolve_against(const std::filesystem::path& base,
                                      const std::filesystem::path& path);

}  // namespace tollbrook::wrangler::shadow
