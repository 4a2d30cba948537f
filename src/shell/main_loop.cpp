/*
 * Moves work onto the thread of the default GLib main context, and wraps a main loop whose quit()
 * goes the same way. Each task is boxed on the heap and freed by the destroy callback after it has
 * run.
 */
#include "shell/main_loop.hpp"

namespace tollbrook::shell {

void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

MainLoop::MainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

MainLoop::~MainLoop() {
  g_main_loop_unref(loop_);
}

void MainLoop::run() {
  g_main_loop_run(loop_);
}

void MainLoop::quit() {
  // The extra reference keeps the loop alive until the task has run, even if the MainLoop is
  // destroyed first.
  GMainLoop* loop = g_main_loop_ref(loop_);
  post_to_main([loop] {
    g_main_loop_quit(loop);
    g_main_loop_unref(loop);
  });
}

}  // namespace tollbrook::shell
