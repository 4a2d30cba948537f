// TEMPORARY — delete on merge with the configuration readers' branch.
// A minimal stand-in for WranglerConfig::find_in_directory and ::from_file so
// the supervisor links and its tests run; it reads only `name`, `main` and
// the `dev` table (TOML) or object (JSON).

#include "utils/errors.hpp"
#include "wrangler/config/config.hpp"

#include <toml++/toml.h>

#include <fstream>
#include <sstream>

namespace tollbrook::wrangler::config {

// An entry counts only when its status was read without error, so a wrangler.toml whose status
// fails gives way to wrangler.json. Links are followed.
std::optional<std::filesystem::path> WranglerConfig::find_in_directory(
    const std::filesystem::path& directory) {
  for (const char* name : {"wrangler.toml", "wrangler.json"}) {
    std::error_code ec;
    if (std::filesystem::status(directory / name, ec).type() !=
            std::filesystem::file_type::not_found &&
        !ec)
      return directory / name;
  }
  return std::nullopt;
}

// Both formats follow the same rule: `name` is required, while the optional text settings are
// ignored when they have another type.
Result<WranglerConfig> WranglerConfig::from_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return TollError::io("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  WranglerConfig config;
  if (path.extension() == ".json") {
    const auto j = nlohmann::json::parse(text.str(), nullptr, false);
    // A failed parse gives a discarded value, which is not an object, so this also catches bad
    // syntax. `j` is const, and looking up a missing key in a const object is undefined, hence
    // contains() before each lookup.
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
      return TollError(ConfigError::json_parse_failed("invalid"));
    config.name = j["name"].get<std::string>();
    if (j.contains("main") && j["main"].is_string())
      config.main = j["main"].get<std::string>();
    if (j.contains("dev") && j["dev"].is_object()) {
      DevConfig dev;
      const auto& d = j["dev"];
      if (d.contains("port") && d["port"].is_number_unsigned())
        dev.port = d["port"].get<std::uint16_t>();
      if (d.contains("ip") && d["ip"].is_string())
        dev.ip = d["ip"].get<std::string>();
      if (d.contains("local_protocol") && d["local_protocol"].is_string())
        dev.local_protocol = d["local_protocol"].get<std::string>();
      // Set even when no key inside was usable, so an empty "dev" object stays distinct from an
      // absent one.
      config.dev = dev;
    }
    return config;
  }
  toml::table table;
  // Only the parse can throw parse_error; the lookups below report absence through empty optionals
  // or null pointers.
  try {
    table = toml::parse(text.str());
  } catch (const toml::parse_error& error) {
    return TollError(ConfigError::toml_parse_failed(std::string(error.description())));
  }
  auto name = table["name"].value<std::string>();
  if (!name)
    return TollError(ConfigError::toml_parse_failed("missing field `name`"));
  config.name = *name;
  if (auto main = table["main"].value<std::string>())
    config.main = *main;
  if (const toml::table* d = table["dev"].as_table()) {
    DevConfig dev;
    // Read as 64 bits so that the range is checked before narrowing: 70000 leaves the port unset,
    // where a bare cast would give 4464.
    if (auto port = (*d)["port"].value<std::int64_t>(); port && *port >= 0 && *port <= 65535)
      dev.port = static_cast<std::uint16_t>(*port);
    if (auto ip = (*d)["ip"].value<std::string>())
      dev.ip = *ip;
    if (auto protocol = (*d)["local_protocol"].value<std::string>())
      dev.local_protocol = *protocol;
    config.dev = dev;
  }
  return config;
}

}  // namespace tollbrook::wrangler::config
