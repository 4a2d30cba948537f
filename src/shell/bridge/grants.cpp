/*
 * Holds the fixed list of plugin commands and decides whether a caller may use one. The nested
 * list, grouped by plugin, is flattened into a set of full keys, and a check is then an exact
 * lookup plus tests of the caller's page and window. Bridge runs that check before it looks for a
 * handler, so a new plugin command needs both an entry here and a handler in the plugin table.
 */
#include "shell/bridge/grants.hpp"

#include <initializer_list>
#include <utility>

namespace tollbrook::shell {

namespace {

// One plugin's short command names; the prefix and separator are added when the table is built.
struct PluginGrants {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// Every granted key is "plugin:" + plugin + "|" + command.
const std::initializer_list<PluginGrants> kGranted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
      "shell_version"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"exists", "mkdir", "read", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "scope-app-index", "scope-app-recursive", "write_text_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"shell", {"execute", "open", "spawn"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "set_title",
      "theme",
      "title"}},
};

}  // namespace

// The text is the same whichever condition failed, so the page cannot tell an unknown key from a
// wrong window.
std::string not_allowed_text(std::string_view key) {
  return std::string(key) + " not allowed: no grant covers this page and window";
}

// Builds the program's own table: nothing is denied, and "main" is the window label a caller must
// have.
GrantTable GrantTable::granted() {
  std::set<std::string, std::less<>> keys;
  for (const PluginGrants& plugin : kGranted) {
    for (std::string_view command : plugin.commands) {
      // "process" and "restart" give "plugin:process|restart", the full name under which the page
      // invokes the command. A pair listed twice would collapse into one key.
      keys.insert("plugin:" + std::string(plugin.plugin) + "|" + std::string(command));
    }
  }
  return GrantTable(std::move(keys), {}, "main");
}

GrantTable::GrantTable(std::set<std::string, std::less<>> keys,
                       std::set<std::string, std::less<>> denied, std::string window_label)
    : keys_(std::move(keys)), denied_(std::move(denied)), window_label_(std::move(window_label)) {}

Status GrantTable::check(std::string_view key, const CallOrigin& origin) const {
  // All four conditions must hold, and a denied key loses even when it is also granted. With the
  // program's table, "plugin:app|name" passes for a local page in "main", but fails from a remote
  // page or from a window with another label. Keys match whole and case-sensitively; there are no
  // wildcards. The sets' std::less<> lets a string_view be looked up without building a string.
  if (denied_.contains(key) || !keys_.contains(key) || !origin.local ||
      origin.window_label != window_label_) {
    return TollError::custom(not_allowed_text(key));
  }
  return ok_status();
}

}  // namespace tollbrook::shell
