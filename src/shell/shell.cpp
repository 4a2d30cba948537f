#include "shell/shell.hpp"

#include "logging/log.hpp"
#include "shell/modes.hpp"
#include "shell/quit_signals.hpp"

#include <cstdio>
#include <cstdlib>

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell";

class SilentHandle : public app::AppHandle {
 public:
  void emit(std::string_view event, const nlohmann::json&) override {
    TB_DEBUG(kLogTarget, "Event without a page", {"event", event});
  }
};

}  // namespace

int run_headless(ShellHooks& hooks) {
  const sigset_t set = quit_signal_set();
  hooks.on_setup(std::make_shared<SilentHandle>());
  std::printf("Tollbrook is running without a window; press Ctrl+C to quit.\n");
  std::fflush(stdout);
  int received = 0;
  sigwait(&set, &received);
  hooks.on_run_event(RunEvent::ExitRequested);
  hooks.on_run_event(RunEvent::Exit);
  return 0;
}

bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

void block_quit_signals() {
  const sigset_t set = quit_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string_view run_event_name(RunEvent event) {
  return event == RunEvent::ExitRequested ? "ExitRequested" : "Exit";
}

int run(const app::AppContext& context, const ShellOptions& options, ShellHooks hooks) {
  if (options.headless)
    return run_headless(hooks);
  if (!options.serve && display_available()) {
    if (auto status = run_native(context, hooks))
      return *status;
    TB_WARN(kLogTarget, "The display cannot be opened; serving the UI on loopback instead");
  } else if (!options.serve) {
    TB_INFO(kLogTarget, "No display; serving the UI on loopback instead");
  }
  return run_browser(context, options, hooks);
}

}  // namespace tollbrook::shell
