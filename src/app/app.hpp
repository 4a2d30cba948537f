#pragma once

#include "shell/shell.hpp"
#include "tunnel/process.hpp"
#include "utils/shared.hpp"
#include "wrangler/process.hpp"
#include "wrangler/watcher.hpp"

namespace tollbrook::app {

// Starts everything in order, runs the shell's loop and returns the exit status.
int run(int argc, char** argv);

// Gives the watcher the application handle; a poisoned lock only skips watching.
void on_setup(const SharedPtr<wrangler::ConfigWatcher>& watcher, AppHandlePtr handle);

// Both exit requested and exit run the clean-up; neither is ever refused.
void on_run_event(shell::RunEvent event, const SharedPtr<tunnel::TunnelManager>& tunnels,
                  const SharedPtr<wrangler::ProcessManager>& processes);

// Tunnels first, then dev servers; the two locks are never held together.
void cleanup_all_processes(const SharedPtr<tunnel::TunnelManager>& tunnels,
                           const SharedPtr<wrangler::ProcessManager>& processes);

}  // namespace tollbrook::app
