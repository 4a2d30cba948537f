// TEMPORARY STUB - delete on merge. Stands in for the configuration readers
// and the binding summary, which land from the configuration-model branch.
// Reads only what the workspace tests need: name, vars, d1/kv/r2 lists.

#include "wrangler/config/config.hpp"

#include "utils/errors.hpp"

#include <toml++/toml.h>

#include <fstream>
#include <sstream>

namespace tollbrook::wrangler::config {

// The order of the names is the precedence: with both files present, wrangler.toml wins. The
// error_code overload of status reports a failure without throwing.
std::optional<std::filesystem::path> WranglerConfig::find_in_directory(
    const std::filesystem::path& directory) {
  std::error_code ec;
  for (const char* name : {"wrangler.toml", "wrangler.json"}) {
    if (std::filesystem::exists(std::filesystem::status(directory / name, ec)))
      return directory / name;
  }
  return std::nullopt;
}

// The extension alone picks the reader, and the comparison is case-sensitive, so "x.JSON" is read
// as TOML. A reader's failure is wrapped again as the ConfigError for that format, keeping its
// detail text.
Result<WranglerConfig> WranglerConfig::from_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in)
    return TollError::io("cannot open");
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (path.extension() == ".json") {
    auto r = from_json_text(buffer.str());
    if (!r.ok())
      return ConfigError::json_parse_failed(r.error().detail());
    return r;
  }
  auto r = from_toml_text(buffer.str());
  if (!r.ok())
    return ConfigError::toml_parse_failed(r.error().detail());
  return r;
}

Result<WranglerConfig> WranglerConfig::from_json_text(std::string_view text) {
  // With exceptions turned off, bad syntax yields a discarded value, which the next test catches.
  // That test runs left to right, so "name" is looked up only in an object that holds it.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("name") || !j["name"].is_string())
    return TollError::custom("stub: bad json");
  WranglerConfig c;
  c.name = j["name"].get<std::string>();
  if (j.contains("vars"))
    c.vars = j["vars"].get<std::map<std::string, std::string>>();
  return c;
}

// Only a syntax error or a missing name fails. Other keys that are absent or of another type leave
// their fields empty.
Result<WranglerConfig> WranglerConfig::from_toml_text(std::string_view text) {
  toml::table t;
  try {
    t = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return TollError::custom(std::string(e.description()));
  }
  // value() is empty for a key of the wrong type as well, so `name = 5` is also reported as
  // missing.
  auto name = t["name"].value<std::string>();
  if (!name)
    return TollError::custom("missing field `name`");
  WranglerConfig c;
  c.name = *name;
  if (const toml::table* vars = t["vars"].as_table()) {
    // A variable that is not a string keeps its key with an empty value: A = "x", N = 5 gives A
    // "x" and N "".
    for (const auto& [k, v] : *vars)
      c.vars[std::string(k.str())] = v.value<std::string>().value_or("");
  }
  // Calls `fn` once per table in the array under `key`, in file order. A missing key or one that
  // is not an array adds nothing, and elements that are not tables are skipped.
  auto each = [&](const char* key, auto fn) {
    if (const toml::array* a = t[key].as_array()) {
      for (const auto& e : *a) {
        if (const toml::table* row = e.as_table())
          fn(*row);
      }
    }
  };
  // A missing cell becomes "", so a row without an id is still kept.
  auto s = [](const toml::table& row, const char* k) {
    return row[k].value<std::string>().value_or("");
  };
  each("d1_databases", [&](const toml::table& r) {
    c.d1_databases.push_back({s(r, "binding"), s(r, "database_name"), s(r, "database_id")});
  });
  each("kv_namespaces", [&](const toml::table& r) {
    c.kv_namespaces.push_back({s(r, "binding"), s(r, "id")});
  });
  each("r2_buckets", [&](const toml::table& r) {
    c.r2_buckets.push_back({s(r, "binding"), s(r, "bucket_name")});
  });
  return c;
}

// Variables come out sorted by name, since `vars` is a std::map; the other lists keep the
// configuration's order.
ProjectBindings ProjectBindings::from(const WranglerConfig& config) {
  ProjectBindings b;
  for (const auto& d : config.d1_databases)
    b.d1_databases.push_back({d.binding, d.database_name, d.database_id});
  for (const auto& k : config.kv_namespaces)
    b.kv_namespaces.push_back({k.binding, k.id});
  for (const auto& r : config.r2_buckets)
    b.r2_buckets.push_back({r.binding, r.bucket_name});
  for (const auto& [k, v] : config.vars)
    b.env_vars.push_back({k, v});
  return b;
}

nlohmann::ordered_json ProjectBindings::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Set before the loop so that a project without databases gives [] and not null.
  j["d1_databases"] = nlohmann::ordered_json::array();
  for (const auto& d : d1_databases)
    j["d1_databases"].push_back({{"binding", d.binding}});
  return j;
}

void to_json(nlohmann::ordered_json& j, const ProjectBindings& b) {
  j = b.to_json();
}
// The two JSON types store objects differently, so the value crosses over as text. The keys end up
// sorted, because nlohmann::json does not keep insertion order.
void to_json(nlohmann::json& j, const ProjectBindings& b) {
  j = nlohmann::json::parse(b.to_json().dump());
}

}  // namespace tollbrook::wrangler::config
