#pragma once

// Watches project configuration files and tells the page when one changes.

#include "app/app_handle.hpp"

namespace tollbrook::wrangler {

class ConfigWatcher {
 public:
  ConfigWatcher() = default;  // empty: no handle, no thread, nothing watched

  // Keeps the handle for events; the watcher thread starts with the first handle.
  void set_app_handle(app::AppHandlePtr handle);
  bool has_app_handle() const { return handle_ != nullptr; }

 private:
  app::AppHandlePtr handle_;
};

}  // namespace tollbrook::wrangler
