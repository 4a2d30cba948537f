#pragma once

// What a plugin command receives: its parsed call, the services of the mode
// it runs in, and a reply function to call exactly once (from any thread).

#include "app/app_handle.hpp"
#include "commands/dispatcher.hpp"
#include "shell/bridge/grants.hpp"
#include "shell/context.hpp"
#include "shell/plugins/user_scope.hpp"
#include "utils/worker_pool.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tollbrook::shell {

struct PluginCall {
  std::string key;  // "plugin:P|C"
  nlohmann::json args;
  CallOrigin origin;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogRequest {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
};

// The window's own services; only native mode has them.
class NativeUi {
 public:
  virtual ~NativeUi() = default;
  virtual void set_title(const std::string& title) = 0;
  // Calls `done` on the main loop with the chosen paths, or none when cancelled.
  virtual void choose_paths(const DialogRequest& request,
                            std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

struct PluginEnv {
  const AppContext& context;
  app::AppHandlePtr events;  // the mode's event sink
  UserScope& scope;
  utils::WorkerPool& pool;  // blocking plugin work (downloads)
  NativeUi* native_ui = nullptr;
  std::filesystem::path executable;  // where an update is installed
  // Runs the exit clean-up and re-executes the program; called from the page.
  std::function<void()> request_restart;
};

using PluginHandler = std::function<void(PluginCall&, PluginEnv&, commands::ReplyFn)>;
using PluginTable = std::unordered_map<std::string, PluginHandler>;

// Every plugin command this shell implements, by key.
PluginTable plugin_table();

}  // namespace tollbrook::shell
