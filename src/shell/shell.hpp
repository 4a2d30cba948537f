#pragma once

// The window shell as start-up sees it: it builds the application from the
// context, calls the setup step, delivers commands to the dispatcher and run
// events to the handler, and returns the exit status when the user quits.

#include "app/app_handle.hpp"
#include "app/context.hpp"
#include "commands/dispatcher.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tollbrook::shell {

enum class RunEvent { ExitRequested, Exit };
std::string_view run_event_name(RunEvent event);

struct ShellOptions {
  bool headless = false;  // no window and no server: wait for a signal
  bool serve = false;     // browser mode on the loopback address
  std::optional<std::uint16_t> port;
};

struct ShellHooks {
  commands::Dispatcher* dispatcher = nullptr;
  std::function<void(app::AppHandlePtr)> on_setup;
  std::function<void(RunEvent)> on_run_event;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it
// starts later, so the shell alone decides when they mean "quit". Call first.
void block_quit_signals();

// Runs until the user quits (or SIGINT/SIGTERM/SIGHUP), then returns the exit status.
int run(const app::AppContext& context, const ShellOptions& options, ShellHooks hooks);

}  // namespace tollbrook::shell
