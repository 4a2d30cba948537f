#pragma once

// Watches project configuration files and tells the page when one changes.

#include "app/app_handle.hpp"
#include "utils/error.hpp"

#include <filesystem>
#include <string_view>

namespace tollbrook::wrangler {

class ConfigWatcher {
 public:
  ConfigWatcher() = default;  // empty: no handle, no thread, nothing watched

  // Keeps the handle for events; the watcher thread starts with the first handle.
  void set_app_handle(app::AppHandlePtr handle);
  bool has_app_handle() const { return handle_ != nullptr; }

  // Starts watching a project's configuration file; a project already
  // watched is left as it is.
  Status watch_project(std::string_view project_path, const std::filesystem::path& config_file);

 private:
  app::AppHandlePtr handle_;
};

}  // namespace tollbrook::wrangler
