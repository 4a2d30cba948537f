#pragma once

// The shell's main thread runs a GLib main loop in both window and browser
// mode; everything that must happen there (replies into the page, run events,
// the restart) is posted to it from any thread.

#include <glib.h>

#include <functional>

namespace tollbrook::shell {

// Runs `task` on the main loop's thread (at once when called from it).
void post_to_main(std::function<void()> task);

class MainLoop {
 public:
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  void run();
  void quit();  // from any thread

 private:
  GMainLoop* loop_;
};

}  // namespace tollbrook::shell
