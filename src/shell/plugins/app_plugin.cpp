/*
 * Answers calls for the application's version, name and identifier straight from the context,
 * before each handler returns; arguments are ignored, so no call fails for its input.
 */
#include "shell/bridge/reply.hpp"
#include "shell/plugins/families.hpp"

namespace tollbrook::shell {

void add_app_plugin(PluginTable& table) {
  table["plugin:app|version"] = [](PluginCall&, PluginEnv& env, commands::ReplyFn reply) {
    reply(ok_reply(env.context.version));
  };
  table["plugin:app|name"] = [](PluginCall&, PluginEnv& env, commands::ReplyFn reply) {
    reply(ok_reply(env.context.product_name));
  };
  table["plugin:app|identifier"] = [](PluginCall&, PluginEnv& env, commands::ReplyFn reply) {
    reply(ok_reply(env.context.identifier));
  };
}

}  // namespace tollbrook::shell
