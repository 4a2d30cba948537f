// TEMPORARY — delete on merge with the wrapper generator's branch.
// Lets the supervisor link before the generator lands: create/create_connect
// refuse, get_wrangler_args builds the documented default command line.

#include "utils/error.hpp"
#include "wrangler/shadow/shadow_config.hpp"

namespace tollbrook::wrangler::shadow {

Result<ShadowConfig> ShadowConfig::create(const std::filesystem::path&,
                                          const std::filesystem::path&) {
  return TollError::custom("wrapper generation is not part of this build yet");
}

Result<ShadowConfig> ShadowConfig::create_connect(const std::filesystem::path&,
                                                  const std::filesystem::path&) {
  return TollError::custom("wrapper generation is not part of this build yet");
}

// config_file only supplies the folder for --cwd; the configuration wrangler reads is toml_path.
// With /p/wrangler.toml and port 8788 the list holds "--cwd", "/p", "--port", "8788" and "--var",
// "__TOLLBROOK_PORT:8788", so the worker is told the same port the server listens on.
std::vector<std::string> ShadowConfig::get_wrangler_args(const std::filesystem::path& config_file,
                                                         std::uint16_t port) const {
  // A bare file name has an empty parent path, so "." stands in for the current folder.
  const std::string cwd =
      config_file.has_parent_path() ? config_file.parent_path().string() : std::string(".");
  // Each option and its value are separate elements, so a path with spaces remains one argument.
  std::vector<std::string> args = {"dev",
                                   "-c",
                                   toml_path.string(),
                                   "--cwd",
                                   cwd,
                                   "--persist-to",
                                   persist_path.string(),
                                   "--port",
                                   std::to_string(port),
                                   "--local",
                                   "--inspector-port",
                                   "0",
                                   "--var",
                                   "__TOLLBROOK_PORT:" + std::to_string(port)};
  // Address and protocol are passed only when set; otherwise wrangler's own defaults apply.
  if (ip) {
    args.push_back("--ip");
    args.push_back(*ip);
  }
  if (local_protocol) {
    args.push_back("--local-protocol");
    args.push_back(*local_protocol);
  }
  return args;
}

}  // namespace tollbrook::wrangler::shadow
