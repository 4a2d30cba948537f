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

}  // namespace tollbrook::wrangler
