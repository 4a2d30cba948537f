#pragma once

// The backend as the window shell runs it: start-up in a fixed order, the
// shared objects and the dispatcher, the run events and the clean-up at quit.

#include "app/app_handle.hpp"
#include "commands/dispatcher.hpp"
#include "database/app_database.hpp"
#include "tunnel/process.hpp"
#include "utils/shared.hpp"
#include "utils/worker_pool.hpp"
#include "wrangler/process.hpp"
#include "wrangler/registry.hpp"
#include "wrangler/watcher.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace tollbrook::app {

enum class RunEvent { ExitRequested, Exit };
std::string_view run_event_name(RunEvent event);

// Prints the message and ends the process with 101.
[[noreturn]] void fail_startup(const std::string& message);

class App {
 public:
  // Logging, the application database, the instance lock, the managers and
  // the dispatcher, in that order; a start-up failure ends the process with 101.
  static std::unique_ptr<App> start();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  commands::Dispatcher& dispatcher() { return dispatcher_; }

  // The page exists: the watcher gets its sink, the dev servers its origins.
  void on_setup(AppHandlePtr handle);
  void on_run_event(RunEvent event);

  // Flushes the log and ends the process with `status`. The shared objects
  // are not dropped at quit: the children were stopped by the run events.
  [[noreturn]] static void exit(int status);

 private:
  App(SharedPtr<database::AppDatabase> db, Result<wrangler::registry::InstanceLock> instance);

  SharedPtr<database::AppDatabase> db_;
  Result<wrangler::registry::InstanceLock> instance_;
  SharedPtr<wrangler::ProcessManager> processes_;
  SharedPtr<tunnel::TunnelManager> tunnels_;
  SharedPtr<wrangler::ConfigWatcher> watcher_;
  utils::WorkerPool pool_;
  commands::Dispatcher dispatcher_;
};

// Gives the watcher the event sink; a poisoned lock only skips watching.
void on_setup(const SharedPtr<wrangler::ConfigWatcher>& watcher, utils::EventSinkPtr sink);

// Both exit requested and exit run the clean-up; neither is ever refused.
void on_run_event(RunEvent event, const SharedPtr<tunnel::TunnelManager>& tunnels,
                  const SharedPtr<wrangler::ProcessManager>& processes);

// Tunnels first, then dev servers; the two locks are never held together.
void cleanup_all_processes(const SharedPtr<tunnel::TunnelManager>& tunnels,
                           const SharedPtr<wrangler::ProcessManager>& processes);

}  // namespace tollbrook::app
