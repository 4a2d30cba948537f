#pragma once

// The backend's one entry for the page: invoke(name, args) -> reply. Plugin
// commands are checked against the grants and run by their plugin; every
// other name goes to the dispatcher. Both transports call this.

#include "commands/dispatcher.hpp"
#include "shell/bridge/grants.hpp"
#include "shell/plugins/plugin.hpp"

#include <string>

namespace tollbrook::shell {

class Bridge {
 public:
  Bridge(commands::Dispatcher* dispatcher, const GrantTable& grants, PluginTable plugins,
         PluginEnv& env);

  // `reply` is called exactly once, possibly later and on another thread.
  void invoke(std::string name, commands::CallArgs args, const CallOrigin& origin,
              commands::ReplyFn reply, commands::Placement placement = commands::Placement::Pool);

 private:
  void invoke_plugin(std::string name, commands::CallArgs args, const CallOrigin& origin,
                     commands::ReplyFn reply);

  commands::Dispatcher* dispatcher_;
  const GrantTable& grants_;
  PluginTable plugins_;
  PluginEnv& env_;
};

std::string not_available_text(std::string_view key);

}  // namespace tollbrook::shell
