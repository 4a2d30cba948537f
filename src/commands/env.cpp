/*
 * Reads and rewrites a project's .dev.vars, and lists the vars of its wrangler config. An edit
 * takes the project lock, loads the old text, works out the new text together with the entries it
 * should hold, and passes both to store_checked, which parses the new text again and writes only
 * if the two agree. No state is kept between calls, so each command starts from what is on disk.
 */
#include "commands/env.hpp"

#include "commands/file_io.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/files.hpp"
#include "utils/json_text.hpp"
#include "wrangler/config/config.hpp"

#include <sys/stat.h>

#include <unordered_set>

namespace tollbrook::commands::env {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::commands::env";

// The file's text, or none when it does not exist.
Result<std::optional<std::string>> load_text(const std::string& project_path) {
  const std::filesystem::path path = get_dev_vars_path(project_path);
  // The `struct` keyword is needed because the function stat hides the type of the same name.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    TB_DEBUG(kLogTarget, "No .dev.vars file found", {"project", project_path});
    return std::optional<std::string>();
  }
  auto text = wrangler::config::read_project_file(path);
  if (!text.ok()) {
    const std::string& failure = text.error().detail();
    TB_ERROR(kLogTarget, "Failed to read .dev.vars", {"path", path.string()}, {"error", failure});
    return ConfigError::read_failed(path.string(), failure);
  }
  return std::optional<std::string>(std::move(text).value());
}

// An edit starts from the file's text, or from nothing when there is no file yet.
Result<std::string> load_text_or_empty(const std::string& project_path) {
  auto text = TB_TRY(load_text(project_path));
  return text ? std::move(*text) : std::string();
}

Status store_text(const std::string& project_path, const std::string& text, std::size_t count) {
  const std::filesystem::path path = get_dev_vars_path(project_path);
  // replace_file hands back something only on failure, so entering this branch means the write did
  // not succeed. Mode 0600 is read and write for the owner alone, as the file holds secrets.
  if (auto failed = utils::files::replace_file(path, text, files::project_file_write(0600))) {
    TB_ERROR(kLogTarget, "Failed to write .dev.vars", {"path", path.string()},
             {"error", failed->text()});
    return ConfigError::write_failed(path.string(), failed->text());
  }
  TB_INFO(kLogTarget, "Saved environment variables", {"project", project_path}, {"count", count});
  return ok_status();
}

std::vector<EnvVariable> variables_of(const std::vector<EnvEntry>& entries) {
  std::vector<EnvVariable> out;
  out.reserve(entries.size());
  for (const EnvEntry& entry : entries)
    out.push_back(entry.variable);
  return out;
}

// The last guard: the file must read back, in wrangler's reading, as exactly
// the entries the edit meant.
Status store_checked(const std::string& project_path, const std::string& text,
                     const std::vector<EnvVariable>& expected) {
  // Text already in the file can swallow a new line. With A="x (never closed) in the file, adding
  // B with value a"#b writes B='a"#b', whose inner quote now closes A and whose # starts a
  // comment. One entry reads back where two were expected, so the edit is refused and the old file
  // stays.
  if (auto problem = read_back_problem(text, expected))
    return ValidationError::invalid_value("value", *problem);
  return store_text(project_path, text, expected.size());
}

Status check_key(const std::string& key) {
  if (auto problem = key_problem(key))
    return ValidationError::invalid_value("key", *problem);
  return ok_status();
}

// A value the file cannot hold would be saved as a different one.
Status check_value(const std::string& value) {
  if (auto problem = value_problem(value))
    return ValidationError::invalid_value("value", *problem);
  return ok_status();
}

// Edits and deletes name a key; a key on several lines names no one line,
// so they are refused rather than acting on a line the user did not pick.
Status check_single(const std::vector<EnvEntry>& entries, const std::string& key) {
  // With A=1 and A=2 in the file, key A counts 2 and is refused. A count of 0 passes, so callers
  // must report a missing key themselves.
  std::size_t lines = 0;
  for (const EnvEntry& entry : entries)
    lines += entry.variable.key == key ? 1 : 0;
  if (lines > 1)
    return ValidationError::env_var_repeated(key, lines);
  return ok_status();
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const EnvConfig& c) {
  j = nlohmann::ordered_json{{"variables", c.variables}, {"file_exists", c.file_exists}};
}

void to_json(nlohmann::ordered_json& j, const TomlVar& v) {
  j = nlohmann::ordered_json{{"key", v.key}, {"value", v.value}};
}

void to_json(nlohmann::ordered_json& j, const TomlVarsConfig& c) {
  // A missing config_file is written as null, so the JSON object has the same keys either way.
  j = nlohmann::ordered_json{
      {"variables", c.variables},
      {"config_file", c.config_file ? nlohmann::ordered_json(*c.config_file) : nullptr}};
}

Result<EnvConfig> get_env_variables(std::string project_path) {
  const auto text = TB_TRY(load_text(project_path));
  // No file is a normal state, not an error: the default EnvConfig has no variables and
  // file_exists false.
  if (!text)
    return EnvConfig{};
  EnvConfig config{parse_env_file(*text), true};
  TB_DEBUG(kLogTarget, "Loaded environment variables", {"project", project_path},
           {"count", config.variables.size()});
  return config;
}

Result<Unit> save_env_variables(std::string project_path, std::vector<EnvVariable> variables) {
  // Taken before the load and held until return, so the text being edited and the write that
  // replaces it fall under one lock.
  files::ProjectEditLock edit(project_path);
  const std::string old_text = TB_TRY(load_text_or_empty(project_path));
  // Values already in the file stay as they are written; only others must be writable.
  std::unordered_set<std::string> existing;
  // The NUL keeps key and value apart: without it, A with BC and AB with C would both give ABC.
  // Keys can't hold a NUL, since the parser accepts none and check_key refuses it before the
  // lookup.
  for (const EnvVariable& e : parse_env_file(old_text))
    existing.insert(e.key + '\0' + e.value);
  for (const EnvVariable& v : variables) {
    TB_TRY_STATUS(check_key(v.key));
    if (!existing.contains(v.key + '\0' + v.value))
      TB_TRY_STATUS(check_value(v.value));
  }
  // The list is the whole wanted set. For a file with A=1 and B=2 and a list of C=4 and B=3, A is
  // dropped, B is rewritten in place and C goes at the end. The read-back must compare with
  // merged.variables, which is in file order (B, C), not with the caller's list.
  const MergedFile merged = merge_entries(old_text, variables);
  return store_checked(project_path, merged.text, merged.variables);
}

Result<EnvConfig> add_env_variable(std::string project_path, std::string key, std::string value,
                                   bool is_secret) {
  TB_TRY_STATUS(check_key(key));
  TB_TRY_STATUS(check_value(value));
  files::ProjectEditLock edit(project_path);
  const std::string old_text = TB_TRY(load_text_or_empty(project_path));
  std::vector<EnvVariable> variables = variables_of(parse_env_entries(old_text));
  // Checked under the lock, against the same text that the new entry is appended to.
  for (const EnvVariable& v : variables) {
    if (v.key == key)
      return ValidationError::env_var_exists(key);
  }
  TB_INFO(kLogTarget, "Adding environment variable", {"project", project_path}, {"key", key});
  // Goes last because append_entry writes it last, and the read-back compares entries in order.
  variables.push_back({key, value, is_secret});
  TB_TRY_STATUS(store_checked(project_path, append_entry(old_text, variables.back()), variables));
  // The file stores no secret flag, so this result carries the caller's. A later load derives it
  // from the key: URL added as secret is true here but false when read again.
  return EnvConfig{std::move(variables), true};
}

Result<EnvConfig> update_env_variable(std::string project_path, std::string key, std::string value,
                                      bool is_secret) {
  // The key needs no check_key here, because it must equal one already parsed from the file.
  TB_TRY_STATUS(check_value(value));
  files::ProjectEditLock edit(project_path);
  const std::string old_text = TB_TRY(load_text_or_empty(project_path));
  const std::vector<EnvEntry> entries = parse_env_entries(old_text);
  std::vector<EnvVariable> variables = variables_of(entries);
  std::size_t index = 0;
  while (index < entries.size() && entries[index].variable.key != key)
    ++index;
  if (index == entries.size())
    return NotFoundError::env_var_not_found(key);
  // index is the first match; this makes sure it is also the only one before its line is
  // rewritten.
  TB_TRY_STATUS(check_single(entries, key));
  variables[index].value = value;
  variables[index].is_secret = is_secret;
  TB_INFO(kLogTarget, "Updated environment variable", {"project", project_path}, {"key", key});
  // The entry's byte offsets refer to old_text, so both must come from the same load.
  TB_TRY_STATUS(store_checked(
      project_path, replace_entry(old_text, entries[index], variables[index]), variables));
  return EnvConfig{std::move(variables), true};
}

Result<EnvConfig> delete_env_variable(std::string project_path, std::string key) {
  files::ProjectEditLock edit(project_path);
  const std::string old_text = TB_TRY(load_text_or_empty(project_path));
  std::vector<EnvEntry> entries = parse_env_entries(old_text);
  // Must run before the loop below, which moves the entries' contents away.
  TB_TRY_STATUS(check_single(entries, key));
  std::vector<EnvEntry> removed;
  std::vector<EnvVariable> kept;
  // Both lists stay in file order: remove_entries copies the text between removed entries in one
  // forward pass, and kept is what the read-back compares against.
  for (EnvEntry& entry : entries) {
    if (entry.variable.key == key)
      removed.push_back(std::move(entry));
    else
      kept.push_back(std::move(entry.variable));
  }
  if (removed.empty())
    return NotFoundError::env_var_not_found(key);
  TB_INFO(kLogTarget, "Deleted environment variable", {"project", project_path}, {"key", key});
  TB_TRY_STATUS(store_checked(project_path, remove_entries(old_text, removed), kept));
  return EnvConfig{std::move(kept), true};
}

Result<TomlVarsConfig> get_toml_vars(std::string project_path) {
  using wrangler::config::WranglerConfig;
  const auto file = WranglerConfig::find_in_directory(project_path);
  if (!file) {
    TB_DEBUG(kLogTarget, "No wrangler config file found", {"project", project_path});
    return TomlVarsConfig{};
  }
  // A config that is found but can't be loaded is returned as an error, unlike a missing one,
  // which gives an empty result.
  const auto config = TB_TRY(WranglerConfig::from_file(*file));
  TomlVarsConfig result;
  for (const auto& [key, value] : config.vars)
    result.variables.push_back({key, value});
  // File names may hold any bytes, while nlohmann's dump() throws by default on invalid UTF-8.
  result.config_file = utils::lossy_utf8(file->filename().string());
  TB_DEBUG(kLogTarget, "Loaded TOML vars", {"project", project_path},
           {"count", result.variables.size()}, {"config", *result.config_file});
  return result;
}

}  // namespace tollbrook::commands::env
