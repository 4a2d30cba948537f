/*
 * Builds the services that both page-serving modes share, and the JSON that tells the page which
 * mode it is in.
 */
#include "shell/shell_core.hpp"

#include "utils/json_text.hpp"

namespace tollbrook::shell {

// env_ refers to scope_ and pool_, and bridge_ is built from env_, so the members must stay
// declared in that order. The context must outlive the core.
ShellCore::ShellCore(const AppContext& context, commands::Dispatcher* dispatcher,
                     const std::filesystem::path& executable)
    : env_{context, nullptr, scope_, pool_},
      bridge_(dispatcher, context.grants, plugin_table(), env_) {
  env_.executable = executable;
}

std::string shell_info_json(bool native) {
  const nlohmann::json info = {
      {"transport", native ? "native" : "http"},
      {"capabilities", {{"nativeDialogs", native}, {"window", native}}},
  };
  return utils::dump_json(info);
}

}  // namespace tollbrook::shell
