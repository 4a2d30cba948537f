#pragma once

#include "shell/plugins/plugin.hpp"

#include <optional>
#include <string>

namespace tollbrook::shell {

// Each plugin adds its commands to the table.
void add_app_plugin(PluginTable& table);
void add_event_plugin(PluginTable& table);
void add_window_plugin(PluginTable& table);
void add_shell_plugin(PluginTable& table);
void add_dialog_plugin(PluginTable& table);
void add_fs_plugin(PluginTable& table);
void add_updater_plugin(PluginTable& table);
void add_process_plugin(PluginTable& table);
void add_path_plugin(PluginTable& table);

// A text argument, or none when absent or not a string.
std::optional<std::string> text_arg(const nlohmann::json& args, std::string_view key);

}  // namespace tollbrook::shell
