// Finding and reading a project's configuration file.

#include "wrangler/config/config.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/files.hpp"
#include "utils/json_text.hpp"
#include "utils/strict_json.hpp"
#include "wrangler/config/schema.hpp"

#include <sys/stat.h>

namespace tollbrook::wrangler::config {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::config";

bool status_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;  // follows links; any kind of entry
}

// The part after the last dot of the final component; none without a dot or
// when the only dot is the first character.
bool has_json_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..")
    return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return false;
  return std::string_view(name).substr(dot + 1) == "json";
}

// The schema reads only directory and binding; the rest is kept as written.
// The strict reader has accepted the text, so this second reading cannot fail.
void keep_assets_settings(std::string_view text, WranglerConfig& config) {
  if (!config.assets)
    return;
  const auto root = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!root.is_object() || !root.contains("assets") || !root["assets"].is_object())
    return;
  for (const auto& [key, value] : root["assets"].items()) {
    if (key != "directory" && key != "binding")
      config.assets->settings.emplace_back(key, utils::dump_json(value));
  }
}

}  // namespace

std::optional<std::filesystem::path> WranglerConfig::find_in_directory(
    const std::filesystem::path& directory) {
  for (const char* name : {"wrangler.toml", "wrangler.json"}) {
    std::filesystem::path candidate = directory / name;
    if (status_readable(candidate))
      return candidate;
  }
  return std::nullopt;
}

NotFoundError WranglerConfig::not_found_in(const std::filesystem::path& directory,
                                           std::string_view shown) {
  return NotFoundError::config_not_found(shown, status_readable(directory / "wrangler.jsonc"));
}

Result<WranglerConfig> WranglerConfig::from_json_text(std::string_view text) {
  auto parsed = utils::strict_json::read<WranglerConfig>(text);
  if (!parsed.ok())
    return TollError::custom(parsed.error().display());
  WranglerConfig config = std::move(parsed).value();
  keep_assets_settings(text, config);
  return config;
}

Result<WranglerConfig> WranglerConfig::from_file(const std::filesystem::path& path) {
  const std::string text = TB_TRY(read_project_file(path));

  const bool json = has_json_extension(path);
  auto config = json ? from_json_text(text) : from_toml_text(text);
  if (config.ok())
    return config;

  const std::string reader_error = config.error().detail();
  TB_ERROR(kLogTarget, json ? "Failed to parse wrangler.json" : "Failed to parse wrangler.toml",
           {"path", utils::lossy_utf8(path.string())}, {"error", reader_error});
  if (json)
    return ConfigError::json_parse_failed(reader_error);
  return ConfigError::toml_parse_failed(reader_error);
}

}  // namespace tollbrook::wrangler::config
