/*
 * Starts the program and picks how it runs: headless, in a native window or as a loopback server.
 * run_program blocks the quit signals, parses the options, starts the backend and builds the
 * context, then wires the backend into the hooks that run passes to the chosen mode. The status
 * that run returns goes to App::exit.
 */
#include "shell/shell.hpp"

#include "logging/log.hpp"
#include "shell/allocator.hpp"
#include "shell/modes.hpp"
#include "shell/quit_signals.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell";

class SilentHandle : public app::AppHandle {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json&) override {
    TB_DEBUG(kLogTarget, "Event without a page", {"event", event});
  }
};

}  // namespace

int run_headless(ShellHooks& hooks) {
  const sigset_t set = quit_signal_set();
  hooks.on_setup(std::make_shared<SilentHandle>());
  std::printf("Tollbrook is running without a window; press Ctrl+C to quit.\n");
  // Flushed because the process now waits, and output to a pipe or file would otherwise stay in
  // the buffer.
  std::fflush(stdout);
  int received = 0;
  // Needs the signals blocked already, which run_program does first; one that arrives during setup
  // then stays pending and ends the wait at once.
  sigwait(&set, &received);
  hooks.on_run_event(app::RunEvent::ExitRequested);
  hooks.on_run_event(app::RunEvent::Exit);
  return 0;
}

// Looks only at the environment, where a variable that is set but empty counts as absent. Opening
// the display can still fail later.
bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

void block_quit_signals() {
  const sigset_t set = quit_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ShellOptions parse_options(int argc, char** argv) {
  ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--port" && i + 1 < argc) {
      const std::string value = argv[++i];
      char* end = nullptr;
      const unsigned long port = std::strtoul(value.c_str(), &end, 10);
      // "80x" stops at "x" and 65536 is out of range, so both are refused. An empty value needs
      // its own test, because strtoul then leaves end at the terminator.
      if (value.empty() || *end != '\0' || port > 65535) {
        app::fail_startup("invalid --port value: " + value);
      }
      options.port = static_cast<std::uint16_t>(port);
    } else {
      // Also reached by "--port" as the last argument, since it has no value to take.
      app::fail_startup("unknown argument: " + std::string(arg) +
                        " (usage: tollbrook [--serve [--port N]] [--headless])");
    }
  }
  return options;
}

int run(const AppContext& context, const ShellOptions& options, ShellHooks hooks) {
  if (options.headless)
    return run_headless(hooks);
  if (!options.serve && display_available()) {
    // Tests whether there is a status, not its value, so an exit status of 0 also returns; without
    // one, control falls through to the server.
    if (auto status = run_native(context, hooks))
      return *status;
    TB_WARN(kLogTarget, "The display cannot be opened; serving the UI on loopback instead");
  } else if (!options.serve) {
    TB_INFO(kLogTarget, "No display; serving the UI on loopback instead");
  }
  return run_browser(context, options, hooks);
}

void run_program(int argc, char** argv, const std::function<void(AppContext&)>& adjust_context) {
  // Before any thread exists, so only the shell ever sees the quit signals.
  block_quit_signals();
  ::signal(SIGPIPE, SIG_IGN);
  tune_allocator();
  const ShellOptions options = parse_options(argc, argv);

  const auto backend = app::App::start();
  AppContext context = build_context();
  if (adjust_context)
    adjust_context(context);

  // The backend is never dropped: the process ends in App::exit.
  ShellHooks hooks;
  // The hooks hold plain pointers into the backend, which this function owns until App::exit.
  hooks.dispatcher = &backend->dispatcher();
  hooks.on_setup = [b = backend.get()](app::AppHandlePtr handle) {
    b->on_setup(std::move(handle));
  };
  hooks.on_run_event = [b = backend.get()](app::RunEvent event) { b->on_run_event(event); };
  app::App::exit(run(context, options, std::move(hooks)));
}

}  // namespace tollbrook::shell
