#include "shell/bridge/reply.hpp"
#include "shell/plugins/families.hpp"

namespace tollbrook::shell {

void add_process_plugin(PluginTable& table) {
  // Answered first so the page (and the HTTP response) gets it before the
  // process re-executes; the restart itself runs on the main loop.
  table["plugin:process|restart"] = [](PluginCall&, PluginEnv& env, commands::ReplyFn reply) {
    reply(ok_reply(nullptr));
    env.request_restart();
  };
}

}  // namespace tollbrook::shell
