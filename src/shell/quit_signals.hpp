#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace tollbrook::shell {

sigset_t quit_signal_set();

// Waits for SIGINT, SIGTERM or SIGHUP on its own thread (they are blocked
// everywhere else) and calls `on_quit` for each.
class QuitSignalWatcher {
 public:
  explicit QuitSignalWatcher(std::function<void()> on_quit);
  ~QuitSignalWatcher();  // wakes the thread and joins it
  QuitSignalWatcher(const QuitSignalWatcher&) = delete;
  QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

 private:
  std::function<void()> on_quit_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tollbrook::shell
