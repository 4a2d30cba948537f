#include "shell/bridge/reply.hpp"
#include "shell/plugins/families.hpp"
#include "shell/plugins/opener.hpp"

namespace tollbrook::shell {

void add_shell_plugin(PluginTable& table) {
  // shell|execute and shell|spawn are granted but deliberately never built:
  // the page never runs programs.
  table["plugin:shell|open"] = [](PluginCall& call, PluginEnv& env, commands::ReplyFn reply) {
    const auto path = text_arg(call.args, "path");
    if (!path) {
      reply(error_reply("invalid args for command plugin:shell|open: path"));
      return;
    }
    if (call.args.contains("with") && !call.args["with"].is_null()) {
      reply(error_reply("opening with a named program is not supported"));
      return;
    }
    if (!opener_allows(*path)) {
      reply(error_reply("only http and https addresses may be opened"));
      return;
    }
    // In browser mode the page opens the address in a new tab itself.
    if (env.native_ui != nullptr) {
      if (auto opened = open_with_system(*path); !opened) {
        reply(error_reply(opened.error().display()));
        return;
      }
    }
    reply(ok_reply(nullptr));
  };
}

}  // namespace tollbrook::shell
