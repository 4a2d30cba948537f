#pragma once

// What both page-serving modes share: the file-system scope, a few threads
// for blocking plugin work, the plugin services and the bridge.

#include "shell/context.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/lifecycle.hpp"
#include "shell/plugins/plugin.hpp"
#include "utils/worker_pool.hpp"

#include <memory>

namespace tollbrook::shell {

class ShellCore {
 public:
  ShellCore(const AppContext& context, commands::Dispatcher* dispatcher,
            const std::filesystem::path& executable);

  Bridge& bridge() { return bridge_; }
  PluginEnv& env() { return env_; }

 private:
  UserScope scope_;
  utils::WorkerPool pool_{4};
  PluginEnv env_;
  Bridge bridge_;
};

// The JSON object the entry page carries in <meta name="tollbrook-shell">.
std::string shell_info_json(bool native);

}  // namespace tollbrook::shell
