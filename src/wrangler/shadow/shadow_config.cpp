/*
 * Runs one start's preparation in order: wrapper folder, search for the project's configuration,
 * parsing, then the generated files. Both public entry points share this path and differ only in
 * the mode they pass. The first step to fail ends the run, and its error is handed to the caller.
 */
#include "wrangler/shadow/shadow_config.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "wrangler/config/config.hpp"
#include "wrangler/shadow/shadow_setup.hpp"

namespace tollbrook::wrangler::shadow {
namespace {

constexpr const char* kLogTarget = "tollbrook_lib::wrangler::shadow";

Result<ShadowConfig> create_for_mode(const std::filesystem::path& project_path,
                                     const std::filesystem::path& tollbrook_root,
                                     WrapperMode mode) {
  // This comes before the configuration is looked for, so a refused .dev.vars is reported first,
  // and the folder exists even when the project turns out to have no configuration.
  auto shadow_dir = prepare_wrapper_folder(project_path, mode);
  if (!shadow_dir)
    return std::move(shadow_dir).take_error();

  const auto config_file = config::WranglerConfig::find_in_directory(project_path);
  if (!config_file) {
    const auto shown = utils::lossy_utf8(project_path.native());
    TB_DEBUG(kLogTarget, "No wrangler config found", {"project", shown});
    return config::WranglerConfig::not_found_in(project_path, shown);
  }
  auto config = config::WranglerConfig::from_file(*config_file);
  if (!config)
    return std::move(config).take_error();

  // The configuration file's path goes along with its parsed content because relative paths inside
  // it are resolved against that file's folder.
  return write_wrapper_files(*shadow_dir, project_path, *config_file, *config, tollbrook_root,
                             mode);
}

}  // namespace

Result<ShadowConfig> ShadowConfig::create(const std::filesystem::path& project_path,
                                          const std::filesystem::path& tollbrook_root) {
  return create_for_mode(project_path, tollbrook_root, WrapperMode::Managed);
}

Result<ShadowConfig> ShadowConfig::create_connect(const std::filesystem::path& project_path,
                                                  const std::filesystem::path& tollbrook_root) {
  return create_for_mode(project_path, tollbrook_root, WrapperMode::Connect);
}

}  // namespace tollbrook::wrangler::shadow
