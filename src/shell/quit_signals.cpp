/*
 * Reports quit signals by two routes: a thread that waits in sigwait, and GLib sources that fire
 * on the main loop. The callback can therefore run on either thread. The signals must be blocked
 * before the watcher is built, since its thread inherits the mask.
 */
#include "shell/quit_signals.hpp"

#include <glib-unix.h>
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
      }) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    loop_sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<QuitSignalWatcher*>(self)->on_quit_();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

QuitSignalWatcher::~QuitSignalWatcher() {
  for (unsigned source : loop_sources_)
    g_source_remove(source);
  // Set before the signal is sent, so the woken thread returns instead of taking this SIGTERM for
  // a request to quit and waiting again, which would leave join stuck.
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

}  // namespace tollbrook::shell
