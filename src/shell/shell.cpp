#include "shell/shell.hpp"

#include "logging/log.hpp"

#include <signal.h>

#include <cstdio>

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell";

class SilentHandle : public app::AppHandle {
 public:
  void emit(std::string_view event, const nlohmann::json&) override {
    TB_DEBUG(kLogTarget, "Event without a page", {"event", event});
  }
};

sigset_t quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

int run_headless(ShellHooks& hooks) {
  const sigset_t set = quit_signals();
  hooks.on_setup(std::make_shared<SilentHandle>());
  std::printf("Tollbrook is running without a window; press Ctrl+C to quit.\n");
  std::fflush(stdout);
  int received = 0;
  sigwait(&set, &received);
  hooks.on_run_event(RunEvent::ExitRequested);
  hooks.on_run_event(RunEvent::Exit);
  return 0;
}

}  // namespace

void block_quit_signals() {
  const sigset_t set = quit_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string_view run_event_name(RunEvent event) {
  return event == RunEvent::ExitRequested ? "ExitRequested" : "Exit";
}

int run(const app::AppContext&, const ShellOptions&, ShellHooks hooks) {
  return run_headless(hooks);
}

}  // namespace tollbrook::shell
