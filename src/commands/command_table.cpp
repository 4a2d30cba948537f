#include "commands/command_table.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace tollbrook::commands {

namespace {

// Families add their rows here as their handlers land. Keys are in parameter
// order; SpanField marks what a span may record of each.
std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> table;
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
