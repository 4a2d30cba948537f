/*
 * Builds the table of plugin commands by letting each plugin add its own handlers, and holds the
 * reader for text arguments that they share.
 */
#include "shell/plugins/families.hpp"

namespace tollbrook::shell {

std::optional<std::string> text_arg(const nlohmann::json& args, std::string_view key) {
  // find gives end() when args is not an object, so such input reads as an absent argument.
  auto it = args.find(key);
  if (it == args.end() || !it->is_string())
    return std::nullopt;
  return it->get<std::string>();
}

PluginTable plugin_table() {
  PluginTable table;
  add_app_plugin(table);
  add_event_plugin(table);
  add_window_plugin(table);
  add_shell_plugin(table);
  add_dialog_plugin(table);
  add_fs_plugin(table);
  add_updater_plugin(table);
  add_process_plugin(table);
  add_path_plugin(table);
  return table;
}

}  // namespace tollbrook::shell
