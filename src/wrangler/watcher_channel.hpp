#pragma once

// The control channel of the configuration watcher: an unbounded queue whose
// descriptor becomes readable whenever a message waits, so the watcher thread
// can poll it together with its inotify descriptor.

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <variant>

namespace tollbrook::wrangler {

struct WatchMessage {
  std::filesystem::path project_dir;
  std::filesystem::path config_path;
};
struct ShutdownMessage {};
using WatcherMessage = std::variant<WatchMessage, ShutdownMessage>;

class WatcherChannel {
 public:
  WatcherChannel();  // throws std::system_error when no eventfd can be made
  ~WatcherChannel();
  WatcherChannel(const WatcherChannel&) = delete;
  WatcherChannel& operator=(const WatcherChannel&) = delete;

  // False once the receiving thread has ended.
  bool send(WatcherMessage message);
  std::optional<WatcherMessage> try_receive();
  // Called by the receiver when it ends.
  void close();

  int fd() const { return fd_; }

 private:
  std::mutex mutex_;
  std::deque<WatcherMessage> queue_;  // guarded by mutex_
  bool closed_ = false;               // guarded by mutex_
  int fd_ = -1;
};

}  // namespace tollbrook::wrangler
