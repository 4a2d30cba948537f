#include "shell/quit_signals.hpp"

#include <pthread.h>

namespace tollbrook::shell {

sigset_t quit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

QuitSignalWatcher::QuitSignalWatcher(std::function<void()> on_quit)
    : on_quit_(std::move(on_quit)), thread_([this] {
        const sigset_t set = quit_signal_set();
        while (true) {
          int received = 0;
          if (sigwait(&set, &received) != 0)
            continue;
          if (stopping_)
            return;
          on_quit_();
        }
      }) {}

QuitSignalWatcher::~QuitSignalWatcher() {
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

}  // namespace tollbrook::shell
