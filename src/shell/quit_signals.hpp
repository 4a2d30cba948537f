#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tollbrook::shell {

sigset_t quit_signal_set();

// Calls `on_quit` for each SIGINT, SIGTERM or SIGHUP. Our threads block them
// and one waits for them; threads that libraries start before main (the
// JavaScript engine's) do not, so the main loop also catches them there.
class QuitSignalWatcher {
 public:
  explicit QuitSignalWatcher(std::function<void()> on_quit);
  ~QuitSignalWatcher();  // wakes the thread and joins it
  QuitSignalWatcher(const QuitSignalWatcher&) = delete;
  QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

 private:
  std::function<void()> on_quit_;
  std::atomic<bool> stopping_{false};
  std::vector<unsigned> loop_sources_;
  std::thread thread_;
};

}  // namespace tollbrook::shell
