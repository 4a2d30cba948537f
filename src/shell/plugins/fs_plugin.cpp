/*
 * Answers the page's requests to list a folder and to write a text file. Both handlers check the
 * arguments, then ask the user scope for permission, and only then touch the disk. Each way
 * through them replies once, and a failed disk step is passed on as its display text.
 */
#include "shell/bridge/reply.hpp"
#include "shell/plugins/atomic_write.hpp"
#include "shell/plugins/families.hpp"
#include "shell/plugins/folder_listing.hpp"

#include <filesystem>

namespace tollbrook::shell {

namespace {

namespace fs = std::filesystem;

nlohmann::json to_json(const DirEntry& entry) {
  return {{"name", entry.name},
          {"isDirectory", entry.is_directory},
          {"isFile", entry.is_file},
          {"isSymlink", entry.is_symlink}};
}

}  // namespace

void add_fs_plugin(PluginTable& table) {
  table["plugin:fs|read_dir"] = [](PluginCall& call, PluginEnv& env, commands::ReplyFn reply) {
    const auto path = text_arg(call.args, "path");
    if (!path || !fs::path(*path).is_absolute()) {
      reply(error_reply("invalid args for command plugin:fs|read_dir: path must be absolute"));
      return;
    }
    // The scope compares paths as text and returns the picked folder in cleaned form. A link below
    // that folder could still lead out of it, so the listing walks down from here and refuses
    // links.
    const auto root = env.scope.folder_holding(*path);
    if (!root) {
      reply(error_reply("forbidden path: " + *path + " is not in a folder you picked"));
      return;
    }
    auto entries = list_folder_without_links(*root, *path);
    if (!entries) {
      reply(error_reply(entries.error().display()));
      return;
    }
    // Starting from array() makes an empty folder answer [] and not null.
    nlohmann::json out = nlohmann::json::array();
    for (const DirEntry& entry : *entries)
      out.push_back(to_json(entry));
    reply(ok_reply(out));
  };

  table["plugin:fs|write_text_file"] = [](PluginCall& call, PluginEnv& env,
                                          commands::ReplyFn reply) {
    const auto path = text_arg(call.args, "path");
    const auto contents = text_arg(call.args, "contents");
    if (!path || !contents || !fs::path(*path).is_absolute()) {
      reply(error_reply(
          "invalid args for command plugin:fs|write_text_file: path and contents are required"));
      return;
    }
    // Needs an exact match after cleaning: choosing /a/x.txt permits neither /a nor /a/y.txt.
    if (!env.scope.may_write(*path)) {
      reply(error_reply("forbidden path: " + *path + " was not chosen in a save dialog"));
      return;
    }
    if (auto written = write_file_atomically(*path, *contents, 0644); !written) {
      reply(error_reply(written.error().display()));
      return;
    }
    reply(ok_reply(nullptr));
  };
}

}  // namespace tollbrook::shell
