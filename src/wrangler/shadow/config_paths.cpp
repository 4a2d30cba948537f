/*
 * Rewrites the path settings in a copy of the configuration so that they hold from any folder; the
 * caller's own configuration is left as it was. `main` is not among them.
 */
#include "wrangler/shadow/config_paths.hpp"

#include "wrangler/config/config.hpp"

#include <optional>
#include <string>

namespace tollbrook::wrangler::shadow {
namespace {

void make_absolute(std::optional<std::string>& value, const std::filesystem::path& base) {
  // An empty value stays empty: joined to the base it would turn into the base folder itself.
  if (value && !value->empty())
    *value = resolve_against(base, *value).string();
}

}  // namespace

std::filesystem::path resolve_against(const std::filesystem::path& base,
                                      const std::filesystem::path& path) {
  if (path.is_absolute())
    return path.lexically_normal();
  // With base "/p/app", "../dist" becomes "/p/dist". Only the text is worked on, so nothing has to
  // exist and symlinks are not followed.
  return (base / path).lexically_normal();
}

config::WranglerConfig with_absolute_paths(const config::WranglerConfig& config,
                                           const std::filesystem::path& config_dir) {
  config::WranglerConfig resolved = config;
  make_absolute(resolved.tsconfig, config_dir);
  if (resolved.assets)
    make_absolute(resolved.assets->directory, config_dir);
  if (resolved.site)
    make_absolute(resolved.site->bucket, config_dir);
  if (resolved.build) {
    make_absolute(resolved.build->cwd, config_dir);
    make_absolute(resolved.build->watch_dir, config_dir);
  }
  return resolved;
}

}  // namespace tollbrook::wrangler::shadow
