#include "shell/bridge/reply.hpp"
#include "shell/plugins/families.hpp"

namespace tollbrook::shell {

void add_window_plugin(PluginTable& table) {
  // In browser mode the page sets its document title itself.
  table["plugin:window|set_title"] = [](PluginCall& call, PluginEnv& env, commands::ReplyFn reply) {
    const auto title = text_arg(call.args, "title");
    if (!title) {
      reply(error_reply("invalid args for command plugin:window|set_title: title"));
      return;
    }
    if (env.native_ui != nullptr)
      env.native_ui->set_title(*title);
    reply(ok_reply(nullptr));
  };
}

}  // namespace tollbrook::shell
