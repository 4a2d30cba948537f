/*
 * Prepares the wrapper folder and fills it with a worker module and a wrangler.toml that is given
 * that module's path. The folder step must run first, since the writing step takes its result and
 * does not create the folder itself. The mode picks the folder suffix, the module's file name and
 * the pair of generators; both texts are complete before either file is written.
 */
#include "wrangler/shadow/shadow_setup.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "wrangler/config/config.hpp"
#include "wrangler/shadow/config_paths.hpp"
#include "wrangler/shadow/helpers.hpp"
#include "wrangler/shadow/private_files.hpp"
#include "wrangler/shadow/shadow_toml.hpp"
#include "wrangler/shadow/wrapper_ts.hpp"

#include <system_error>

namespace tollbrook::wrangler::shadow {
namespace {

constexpr const char* kLogTarget = "tollbrook_lib::wrangler::shadow";

// An unset option is logged as null, which keeps it apart from an empty string.
nlohmann::json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::json(utils::lossy_utf8(*value)) : nlohmann::json(nullptr);
}

// The worker's main module is read by wrangler's bundler, which would wait
// on a pipe for as long as the pipe stays open; a missing one wrangler names
// itself.
Status check_main_module(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so only a name that is truly absent is let through here;
  // a dangling link goes on to the check below.
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
    return ok_status();
  auto checked = config::check_project_file(path, std::nullopt);
  if (checked.ok())
    return checked;
  const std::string& failure = checked.error().detail();
  TB_ERROR(kLogTarget, "Refused the worker's main module",
           {"path", utils::lossy_utf8(path.native())}, {"error", failure});
  return ConfigError::read_failed(utils::lossy_utf8(path.native()), failure);
}

std::filesystem::path absolute_or_same(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // If the current folder cannot be determined, the path is kept as given instead of failing the
  // start.
  return ec ? path : absolute;
}

}  // namespace

Result<std::filesystem::path> prepare_wrapper_folder(const std::filesystem::path& project_path,
                                                     WrapperMode mode) {
  auto data_dir = get_tollbrook_data_dir();
  if (!data_dir)
    return std::move(data_dir).take_error();
  std::string name = get_project_hash(project_path);
  // Both modes write a wrangler.toml, so they need separate folders or one would overwrite the
  // other's. A hash of "a3f" gives "a3f" and "a3f-connect".
  if (mode == WrapperMode::Connect)
    name += "-connect";
  const auto shadow_dir = *data_dir / "projects" / name;
  // The folder has to exist before the link can be placed in it.
  TB_TRY_STATUS(create_private_folder(shadow_dir));
  TB_TRY_STATUS(ShadowConfig::symlink_dev_vars(project_path, shadow_dir));
  return shadow_dir;
}

Result<ShadowConfig> write_wrapper_files(const std::filesystem::path& shadow_dir,
                                         const std::filesystem::path& project_path,
                                         const std::filesystem::path& config_file,
                                         const config::WranglerConfig& config,
                                         const std::filesystem::path& tollbrook_root,
                                         WrapperMode mode) {
  auto [persist_path, ip, local_protocol] = ShadowConfig::extract_dev_config(config, project_path);
  TB_DEBUG(kLogTarget,
           mode == WrapperMode::Managed ? "Using dev config" : "Using dev config for connect mode",
           {"persist_path", utils::lossy_utf8(persist_path.native())}, {"ip", optional_text(ip)},
           {"local_protocol", optional_text(local_protocol)});
  std::error_code ec;
  // A folder that is already there is not an error, so state from earlier starts is kept.
  std::filesystem::create_directories(persist_path, ec);
  if (ec)
    return TollError::io(ec.message());

  // The generated configuration lives in the wrapper folder, so every path
  // it copies must stand on its own.
  const auto config_dir =
      absolute_or_same(config_file.has_parent_path() ? config_file.parent_path() : project_path);
  const bool managed = mode == WrapperMode::Managed;
  const auto wrapper_path =
      shadow_dir / (managed ? "_tollbrook_wrapper.ts" : "_tollbrook_connect.ts");

  // Looked up before anything is written, so a missing package leaves the files of an earlier
  // start untouched.
  auto api_path = find_tollbrook_api_path(tollbrook_root);
  if (!api_path)
    return std::move(api_path).take_error();

  std::string module_text;
  std::string toml_text;
  if (managed) {
    // With the configuration in "/p/app", a `main` of "src/worker.ts" gives
    // "/p/app/src/worker.ts"; without `main`, "/p/app/src/index.ts" is taken.
    const auto user_worker = resolve_against(config_dir, config.main.value_or("src/index.ts"));
    TB_TRY_STATUS(check_main_module(user_worker));
    auto generated = create_wrapper_ts(*api_path, user_worker, config);
    if (!generated)
      return std::move(generated).take_error();
    module_text = std::move(generated).value();
    // `main` needs no rewriting in the copy, because the generated file is given the wrapper's
    // path in its place.
    toml_text = create_shadow_toml(with_absolute_paths(config, config_dir), wrapper_path);
  } else {
    module_text = create_connect_wrapper_ts(*api_path);
    // The configuration goes in unresolved: the connect generator itself adds no tsconfig, build,
    // site or assets settings.
    toml_text = create_connect_shadow_toml(config, wrapper_path);
  }

  // The module goes first: if its write fails, no new configuration that refers to it is written.
  TB_TRY_STATUS(write_private_file(wrapper_path, module_text));
  const auto toml_path = shadow_dir / "wrangler.toml";
  TB_TRY_STATUS(write_private_file(toml_path, toml_text));

  // The three names are parts of a local tuple that nothing reads any more, so they can be moved
  // out.
  return ShadowConfig{shadow_dir,    toml_path,
                      wrapper_path,  std::move(persist_path),
                      std::move(ip), std::move(local_protocol)};
}

}  // namespace tollbrook::wrangler::shadow
