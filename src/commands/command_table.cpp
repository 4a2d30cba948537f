#include "commands/command_table.hpp"

#include "commands/d1.hpp"
#include "commands/kv.hpp"
#include "commands/r2.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace tollbrook::commands {

namespace {

// Families add their rows here as their handlers land. Keys are in parameter
// order; SpanField marks what a span may record of each.
std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> table;

  constexpr std::string_view kD1 = "tollbrook_lib::commands::d1";
  table.push_back(command<&d1::d1_query>(
      "d1_query", Mode::Async, kD1,
      {{"projectPath"}, {"database"}, {"sql"}, {"params", SpanField::Length}}));
  table.push_back(command<&d1::d1_get_tables>("d1_get_tables", Mode::Async, kD1,
                                              {{"projectPath"}, {"database"}}));
  table.push_back(command<&d1::d1_get_schema>("d1_get_schema", Mode::Async, kD1,
                                              {{"projectPath"}, {"database"}, {"table"}}));

  constexpr std::string_view kKv = "tollbrook_lib::commands::kv";
  table.push_back(command<&kv::kv_list>("kv_list", Mode::Async, kKv,
                                        {{"projectPath"}, {"namespace"}, {"prefix"}, {"cursor"}}));
  table.push_back(
      command<&kv::kv_get>("kv_get", Mode::Async, kKv, {{"projectPath"}, {"namespace"}, {"key"}}));
  table.push_back(command<&kv::kv_put>(
      "kv_put", Mode::Async, kKv,
      {{"projectPath"}, {"namespace"}, {"key"}, {"value", SpanField::Length}}));
  table.push_back(command<&kv::kv_delete>("kv_delete", Mode::Async, kKv,
                                          {{"projectPath"}, {"namespace"}, {"key"}}));

  constexpr std::string_view kR2 = "tollbrook_lib::commands::r2";
  table.push_back(
      command<&r2::r2_list>("r2_list", Mode::Async, kR2,
                            {{"projectPath"}, {"bucket"}, {"prefix"}, {"cursor"}, {"delimiter"}}));
  table.push_back(command<&r2::r2_get_content>(
      "r2_get_content", Mode::Async, kR2, {{"projectPath"}, {"bucket"}, {"key"}, {"maxSize"}}));
  table.push_back(command<&r2::r2_download>(
      "r2_download", Mode::Async, kR2, {{"projectPath"}, {"bucket"}, {"key"}, {"destination"}}));
  table.push_back(command<&r2::r2_upload>("r2_upload", Mode::Async, kR2,
                                          {{"projectPath"}, {"bucket"}, {"key"}, {"source"}}));
  table.push_back(command<&r2::r2_delete>("r2_delete", Mode::Async, kR2,
                                          {{"projectPath"}, {"bucket"}, {"key"}}));

  return table;
}

}  // namespace

std::span<const CommandSpec> command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> map;
    for (const CommandSpec& spec : command_table())
      map.emplace(spec.name, &spec);
    return map;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace tollbrook::commands
