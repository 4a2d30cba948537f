#pragma once

// The window shell, the program's entry: it starts the backend, builds the
// application from the context, calls the setup step, delivers commands to
// the dispatcher and run events to the handler, and returns the exit status
// when the user quits.

#include "app/app.hpp"
#include "app/app_handle.hpp"
#include "commands/dispatcher.hpp"
#include "shell/context.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tollbrook::shell {

struct ShellOptions {
  bool headless = false;  // no window and no server: wait for a signal
  bool serve = false;     // browser mode on the loopback address
  std::optional<std::uint16_t> port;
};

struct ShellHooks {
  commands::Dispatcher* dispatcher = nullptr;
  std::function<void(app::AppHandlePtr)> on_setup;
  std::function<void(app::RunEvent)> on_run_event;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it
// starts later, so the shell alone decides when they mean "quit". Call first.
void block_quit_signals();

// "--serve", "--port N" and "--headless"; anything else ends the process with 101.
ShellOptions parse_options(int argc, char** argv);

// Runs until the user quits (or SIGINT/SIGTERM/SIGHUP), then returns the exit status.
int run(const AppContext& context, const ShellOptions& options, ShellHooks hooks);

// The whole program: quit signals, options, the backend, the window or the
// loopback server, then the exit. Never returns. `adjust_context`, when
// given, changes the built context first (test programs only).
[[noreturn]] void run_program(int argc, char** argv,
                              const std::function<void(AppContext&)>& adjust_context = {});

}  // namespace tollbrook::shell
