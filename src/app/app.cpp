/*
 * Carries the backend from start-up to quit. App::start opens what can fail, the database and the
 * instance lock, and passes the results to the constructor, which creates the managers and a
 * dispatcher sharing them. The page's handle arrives later through on_setup, and run events lead
 * to the clean-up. The managers are reached through their locks, and a lock that cannot be had
 * skips that step without ending the process.
 */
#include "app/app.hpp"

#include "logging/init.hpp"
#include "logging/log.hpp"
#include "logging/pipeline.hpp"

#include <cstdio>
#include <cstdlib>

namespace tollbrook::app {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib";
}  // namespace

std::string_view run_event_name(RunEvent event) {
  return event == RunEvent::ExitRequested ? "ExitRequested" : "Exit";
}

void fail_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

void on_setup(const SharedPtr<wrangler::ConfigWatcher>& watcher, utils::EventSinkPtr sink) {
  TB_INFO(kLogTarget, "Setting up config watcher with app handle");
  auto guard = watcher->lock();
  if (!guard) {
    TB_ERROR(kLogTarget, "Failed to acquire config watcher lock in setup");
    return;
  }
  (*guard)->set_event_sink(std::move(sink));
  TB_INFO(kLogTarget, "Config watcher app handle set successfully");
}

// Each guard lives only as long as its if/else statement, so the first lock is released before the
// second is requested. A failed lock on the tunnels still leaves the processes to be stopped.
void cleanup_all_processes(const SharedPtr<tunnel::TunnelManager>& tunnels,
                           const SharedPtr<wrangler::ProcessManager>& processes) {
  if (auto guard = tunnels->lock()) {
    (*guard)->stop_all();
    TB_INFO(kLogTarget, "All tunnels stopped");
  } else {
    TB_ERROR(kLogTarget, "Failed to acquire tunnel manager lock for cleanup");
  }
  if (auto guard = processes->lock()) {
    (*guard)->shut_down();  // also ends starts still waiting for their server
    TB_INFO(kLogTarget, "All wrangler processes stopped");
  } else {
    TB_ERROR(kLogTarget, "Failed to acquire process manager lock for cleanup");
  }
}

// The two events differ only in the log line. A quit that delivers both runs the clean-up twice,
// so stopping must bear repetition.
void on_run_event(RunEvent event, const SharedPtr<tunnel::TunnelManager>& tunnels,
                  const SharedPtr<wrangler::ProcessManager>& processes) {
  const std::string name(run_event_name(event));
  if (event == RunEvent::ExitRequested) {
    TB_INFO(kLogTarget, "App exit requested (" + name + "), stopping all processes");
  } else {
    TB_INFO(kLogTarget, "App exiting (" + name + "), stopping all processes");
  }
  cleanup_all_processes(tunnels, processes);
}

std::unique_ptr<App> App::start() {
  logging::init();

  auto opened = database::AppDatabase::open();
  if (!opened)
    fail_startup("Failed to initialize database: " + opened.error().display());
  auto db = make_shared_state<database::AppDatabase>(std::move(opened).value());

  // Two instances would adopt and kill each other's dev servers.
  auto instance = wrangler::registry::InstanceLock::acquire();
  // Only a Custom error ends the start. With an error of another kind the app runs on without the
  // lock, and instance_ keeps the failed result.
  if (!instance && instance.error().kind() == TollError::Kind::Custom)
    fail_startup(instance.error().display());

  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<App>(new App(std::move(db), std::move(instance)));
}

// Members are built in the order the class declares them, not in the order of this list. pool_ is
// missing here but is declared before dispatcher_, so it already exists when the dispatcher
// receives it; keep that order in the header.
App::App(SharedPtr<database::AppDatabase> db, Result<wrangler::registry::InstanceLock> instance)
    : db_(std::move(db)),
      instance_(std::move(instance)),
      processes_(wrangler::create_process_manager()),
      tunnels_(tunnel::create_tunnel_manager()),
      watcher_(make_shared_state<wrangler::ConfigWatcher>()),
      dispatcher_(commands::ManagedState{db_, processes_, tunnels_, watcher_}, pool_) {}

// The origins must be read first, because the last line moves the handle away and leaves it null.
void App::on_setup(AppHandlePtr handle) {
  if (auto guard = processes_->lock())
    (*guard)->set_ui_origins(handle->ui_origins());
  app::on_setup(watcher_, std::move(handle));
}

void App::on_run_event(RunEvent event) {
  app::on_run_event(event, tunnels_, processes_);
}

void App::exit(int status) {
  // The last lines of the log file are worth the wait for the writer.
  logging::flush();
  // std::_Exit runs no destructors or exit handlers and need not flush stdio, so both flushes have
  // to come before it.
  std::fflush(stdout);
  std::_Exit(status);
}

}  // namespace tollbrook::app
