#include "wrangler/shadow/assets_table.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tollbrook::wrangler::shadow {
namespace {

using Json = nlohmann::ordered_json;

// The inspection API lives under this path; the assets server must not
// answer it in the wrapper's place.
constexpr std::string_view kWrapperRoute = "/__tollbrook/*";

std::string toml_value(const Json& value);

std::string toml_inline(const Json& value, char open, char close, bool keys) {
  std::string out(1, open);
  bool first = true;
  for (const auto& [key, member] : value.items()) {
    if (member.is_null())
      continue;
    out += first ? (keys ? " " : "") : ", ";
    if (keys)
      out += toml_key(key) + " = ";
    out += toml_value(member);
    first = false;
  }
  if (keys && !first)
    out += ' ';
  return out + close;
}

std::string toml_value(const Json& value) {
  if (value.is_string())
    return toml_string(value.get<std::string>());
  if (value.is_boolean())
    return toml_bool(value.get<bool>());
  if (value.is_array())
    return toml_inline(value, '[', ']', false);
  if (value.is_object())
    return toml_inline(value, '{', '}', true);
  return value.dump();  // a number
}

// A list of patterns sends only what matches to the worker first and leaves
// every other request to the assets server alone, so the wrapper's route
// joins such a list, and a negative pattern that would take it away is left
// out. true already sends everything to the worker. Without a list, a request
// that matches no asset file reaches the worker anyway; a list there would
// change where every other request goes, so none is added.
Json with_wrapper_route(const Json& written) {
  if (!written.is_array())
    return written;
  Json routes = Json::array();
  for (const auto& pattern : written) {
    const bool excludes_wrapper =
        pattern.is_string() && pattern.get<std::string>().rfind("!/__tollbrook", 0) == 0;
    if (!excludes_wrapper)
      routes.push_back(pattern);
  }
  if (std::find(routes.begin(), routes.end(), Json(kWrapperRoute)) == routes.end())
    routes.push_back(kWrapperRoute);
  return routes;
}

}  // namespace

void write_assets_table(TomlText& out, const config::AssetsConfig& assets) {
  out.header("[assets]");
  if (assets.directory)
    out.entry("directory", toml_string(*assets.directory));
  if (assets.binding)
    out.entry("binding", toml_string(*assets.binding));
  for (const auto& [key, text] : assets.settings) {
    Json value = Json::parse(text, nullptr, false);
    if (key == "run_worker_first")
      value = with_wrapper_route(value);
    if (!value.is_null() && !value.is_discarded())
      out.entry(toml_key(key), toml_value(value));
  }
  out.end_block();
}

}  // namespace tollbrook::wrangler::shadow
