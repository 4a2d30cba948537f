#include "wrangler/watcher.hpp"

#include "logging/log.hpp"

namespace tollbrook::wrangler {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::watcher";
}

void ConfigWatcher::set_app_handle(app::AppHandlePtr handle) {
  TB_INFO(kLogTarget, "ConfigWatcher: Setting app handle");
  handle_ = std::move(handle);
}

// Placeholder until the file watcher lands: records the request only.
Status ConfigWatcher::watch_project(std::string_view project_path,
                                    const std::filesystem::path& config_file) {
  TB_INFO(kLogTarget, "Config watch requested (watcher not active yet)", {"project", project_path},
          {"config_file", config_file.string()});
  return ok_status();
}

}  // namespace tollbrook::wrangler
