/*
 * Turns a directory number sent by the page into a folder path. The handler checks that the
 * argument is an integer, resolve maps it, and the path goes back as a string.
 */
#include "shell/bridge/reply.hpp"
#include "shell/plugins/families.hpp"
#include "utils/paths.hpp"

#include <filesystem>

namespace tollbrook::shell {

namespace {

// The page names folders by the numbers of the shell's directory list.
constexpr int kDataDirectory = 4;
constexpr int kTempDirectory = 12;
constexpr int kHomeDirectory = 21;

// Only the three numbers above are known; 5, for example, gives nullopt, and the handler answers
// "unknown path".
std::optional<std::filesystem::path> resolve(int directory) {
  switch (directory) {
    case kDataDirectory:
      return utils::paths::data_dir();
    case kTempDirectory:
      return std::filesystem::temp_directory_path();
    case kHomeDirectory:
      return utils::paths::home_dir();
    default:
      return std::nullopt;
  }
}

}  // namespace

void add_path_plugin(PluginTable& table) {
  table["plugin:path|resolve_directory"] = [](PluginCall& call, PluginEnv&,
                                              commands::ReplyFn reply) {
    const auto it = call.args.find("directory");
    // A JSON 12.0 is a floating-point number and is refused, while 12 resolves to the temporary
    // folder.
    if (it == call.args.end() || !it->is_number_integer()) {
      reply(
          error_reply("invalid args `directory` for command `resolve_directory`: expected an "
                      "integer"));
      return;
    }
    const auto folder = resolve(it->get<int>());
    if (!folder) {
      reply(error_reply("unknown path"));
      return;
    }
    reply(ok_reply(folder->string()));
  };
}

}  // namespace tollbrook::shell
