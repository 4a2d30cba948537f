// The dev command line, the persist folder and the .dev.vars link of a
// wrapper folder.

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "wrangler/config/config.hpp"
#include "wrangler/shadow/shadow_config.hpp"

#include <system_error>

namespace tollbrook::wrangler::shadow {
namespace {

constexpr const char* kLogTarget = "tollbrook_lib::wrangler::shadow";

std::string text_of(const std::filesystem::path& path) {
  return utils::lossy_utf8(path.native());
}

}  // namespace

std::vector<std::string> ShadowConfig::get_wrangler_args(const std::filesystem::path& config_file,
                                                         std::uint16_t port) const {
  // The port is passed twice, as wrangler's own option and as a variable the worker can read: 8787
  // gives "--port", "8787" and "__TOLLBROOK_PORT:8787".
  const std::string port_text = std::to_string(port);
  // -c names the generated file while --cwd stays with the project's configuration. A bare
  // "wrangler.toml" has no parent path, so its folder is given as ".".
  std::vector<std::string> args{
      "dev",
      "-c",
      text_of(toml_path),
      "--cwd",
      config_file.has_parent_path() ? text_of(config_file.parent_path()) : ".",
      "--persist-to",
      text_of(persist_path),
      "--port",
      port_text,
      "--local",
      "--inspector-port",
      "0",
      "--var",
      "__TOLLBROOK_PORT:" + port_text,
  };
  if (ip) {
    args.push_back("--ip");
    args.push_back(utils::lossy_utf8(*ip));
  }
  if (local_protocol) {
    args.push_back("--local-protocol");
    args.push_back(utils::lossy_utf8(*local_protocol));
  }
  return args;
}

Status ShadowConfig::symlink_dev_vars(const std::filesystem::path& project_path,
                                      const std::filesystem::path& shadow_dir) {
  const auto source = project_path / ".dev.vars";
  const auto link = shadow_dir / ".dev.vars";
  std::error_code ec;
  // Removes the link itself, not the file it points to. This has to come first: create_symlink
  // fails on a name already taken, and an old link would otherwise outlive a .dev.vars since
  // deleted from the project.
  std::filesystem::remove(link, ec);  // nothing there is fine
  // Links are followed here, so a .dev.vars that is a dangling link counts as missing and gives
  // success without a link.
  const auto source_status = std::filesystem::status(source, ec);
  if (ec || source_status.type() == std::filesystem::file_type::not_found)
    return ok_status();
  // wrangler reads it through the link: what the project's readers refuse
  // would hold or fail the start only once the health check gives up.
  if (auto checked = config::check_project_file(source); !checked.ok()) {
    const std::string& failure = checked.error().detail();
    TB_ERROR(kLogTarget, "Refused .dev.vars", {"path", text_of(source)}, {"error", failure});
    return ConfigError::read_failed(text_of(source), failure);
  }
  // Unlike a refused source, a link that cannot be made does not stop the start; the debug line is
  // its only trace.
  std::filesystem::create_symlink(source, link, ec);
  if (ec) {
    TB_DEBUG(kLogTarget, "Failed to symlink .dev.vars, secrets may not be available",
             {"error", ec.message()});
  }
  return ok_status();
}

std::tuple<std::filesystem::path, std::optional<std::string>, std::optional<std::string>>
ShadowConfig::extract_dev_config(const config::WranglerConfig& config,
                                 const std::filesystem::path& project_path) {
  // The folder depends on the project alone, not on the mode, so managed and connect starts of one
  // project share their local state.
  auto persist_path = project_path / ".wrangler" / "state";
  if (!config.dev)
    return {std::move(persist_path), std::nullopt, std::nullopt};
  return {std::move(persist_path), config.dev->ip, config.dev->local_protocol};
}

}  // namespace tollbrook::wrangler::shadow
