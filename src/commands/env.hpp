/*
 * Commands take the project directory and return a Result. Adding, updating or deleting one
 * variable returns the full list after the write, so callers need no second load.
 */
#pragma once

// The environment-variable commands: list and edit a project's .dev.vars, and
// list the variables its wrangler configuration declares.

#include "commands/env_file.hpp"
#include "utils/error.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tollbrook::commands::env {

struct EnvConfig {
  std::vector<EnvVariable> variables;
  // Tells a missing file from an empty one; both give an empty list.
  bool file_exists = false;
};
void to_json(nlohmann::ordered_json& j, const EnvConfig& c);

struct TomlVar {
  std::string key;
  std::string value;
};
void to_json(nlohmann::ordered_json& j, const TomlVar& v);

struct TomlVarsConfig {
  std::vector<TomlVar> variables;
  // The file name without its directory, or none when no config was found.
  std::optional<std::string> config_file;
};
void to_json(nlohmann::ordered_json& j, const TomlVarsConfig& c);

Result<EnvConfig> get_env_variables(std::string project_path);
// The list replaces the whole set: entries it leaves out are removed from the file.
Result<Unit> save_env_variables(std::string project_path, std::vector<EnvVariable> variables);
Result<EnvConfig> add_env_variable(std::string project_path, std::string key, std::string value,
                                   bool is_secret);
Result<EnvConfig> update_env_variable(std::string project_path, std::string key, std::string value,
                                      bool is_secret);
Result<EnvConfig> delete_env_variable(std::string project_path, std::string key);
Result<TomlVarsConfig> get_toml_vars(std::string project_path);

}  // namespace tollbrook::commands::env
