#pragma once

// Watches project configuration files and tells the page when one changes
// ("wrangler-config-changed"). One background thread serves every project.

#include "utils/error.hpp"
#include "utils/event_sink.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace tollbrook::wrangler {

class WatcherChannel;

class ConfigWatcher {
 public:
  ConfigWatcher() = default;  // empty: no sink, no thread, nothing watched
  ~ConfigWatcher();           // stops the thread and waits for it
  ConfigWatcher(const ConfigWatcher&) = delete;
  ConfigWatcher& operator=(const ConfigWatcher&) = delete;

  // Keeps the sink for events; the watcher thread starts with the first sink.
  void set_event_sink(utils::EventSinkPtr sink);
  bool has_event_sink() const { return sink_ != nullptr; }

  // Asks the thread to watch the folder's wrangler.toml (else wrangler.json).
  // Success means the request was queued. Asking again renews a lost watch.
  Status watch(const std::string& project_path);

 private:
  utils::EventSinkPtr sink_;
  std::shared_ptr<WatcherChannel> sender_;                         // set once the thread runs
  std::map<std::string, std::filesystem::path> watched_projects_;  // keyed by path_key
  std::thread thread_;
};

}  // namespace tollbrook::wrangler
