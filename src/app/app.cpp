#include "app/app.hpp"

#include "commands/dispatcher.hpp"
#include "database/app_database.hpp"
#include "logging/init.hpp"
#include "logging/log.hpp"
#include "logging/pipeline.hpp"
#include "wrangler/registry.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tollbrook::app {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib";

[[noreturn]] void fail_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

shell::ShellOptions parse_options(int argc, char** argv) {
  shell::ShellOptions options;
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
      if (value.empty() || *end != '\0' || port > 65535) {
        fail_startup("invalid --port value: " + value);
      }
      options.port = static_cast<std::uint16_t>(port);
    } else {
      fail_startup("unknown argument: " + std::string(arg) +
                   " (usage: tollbrook [--serve [--port N]] [--headless])");
    }
  }
  return options;
}

}  // namespace

void on_setup(const SharedPtr<wrangler::ConfigWatcher>& watcher, AppHandlePtr handle) {
  TB_INFO(kLogTarget, "Setting up config watcher with app handle");
  auto guard = watcher->lock();
  if (!guard) {
    TB_ERROR(kLogTarget, "Failed to acquire config watcher lock in setup");
    return;
  }
  (*guard)->set_app_handle(std::move(handle));
  TB_INFO(kLogTarget, "Config watcher app handle set successfully");
}

void cleanup_all_processes(const SharedPtr<tunnel::TunnelManager>& tunnels,
                           const SharedPtr<wrangler::ProcessManager>& processes) {
  if (auto guard = tunnels->lock()) {
    (*guard)->stop_all();
    TB_INFO(kLogTarget, "All tunnels stopped");
  } else {
    TB_ERROR(kLogTarget, "Failed to acquire tunnel manager lock for cleanup");
  }
  if (auto guard = processes->lock()) {
    (*guard)->stop_all();
    TB_INFO(kLogTarget, "All wrangler processes stopped");
  } else {
    TB_ERROR(kLogTarget, "Failed to acquire process manager lock for cleanup");
  }
}

void on_run_event(shell::RunEvent event, const SharedPtr<tunnel::TunnelManager>& tunnels,
                  const SharedPtr<wrangler::ProcessManager>& processes) {
  const std::string name(shell::run_event_name(event));
  if (event == shell::RunEvent::ExitRequested) {
    TB_INFO(kLogTarget, "App exit requested (" + name + "), stopping all processes");
  } else {
    TB_INFO(kLogTarget, "App exiting (" + name + "), stopping all processes");
  }
  cleanup_all_processes(tunnels, processes);
}

int run(int argc, char** argv) {
  // Before any thread exists, so only the shell ever sees the quit signals.
  shell::block_quit_signals();
  ::signal(SIGPIPE, SIG_IGN);
  const shell::ShellOptions options = parse_options(argc, argv);

  logging::init();

  auto opened = database::AppDatabase::open();
  if (!opened)
    fail_startup("Failed to initialize database: " + opened.error().display());
  auto db = make_shared_state<database::AppDatabase>(std::move(opened).value());

  // Two instances would adopt and kill each other's dev servers.
  auto instance = wrangler::registry::InstanceLock::acquire();
  if (!instance && instance.error().kind() == TollError::Kind::Custom)
    fail_startup(instance.error().display());

  auto process_manager = wrangler::create_process_manager();
  auto tunnel_manager = tunnel::create_tunnel_manager();
  auto config_watcher = make_shared_state<wrangler::ConfigWatcher>();

  utils::WorkerPool pool;
  commands::Dispatcher dispatcher(
      commands::ManagedState{db, process_manager, tunnel_manager, config_watcher}, pool);

  const AppContext context = build_context();

  shell::ShellHooks hooks;
  hooks.dispatcher = &dispatcher;
  hooks.on_setup = [config_watcher, process_manager](AppHandlePtr handle) {
    if (auto guard = process_manager->lock()) (*guard)->set_ui_origins(handle->ui_origins());
    on_setup(config_watcher, std::move(handle));
  };
  hooks.on_run_event = [tunnel_manager, process_manager](shell::RunEvent event) {
    on_run_event(event, tunnel_manager, process_manager);
  };
  const int status = shell::run(context, options, std::move(hooks));
  // The shared objects are not dropped at quit: the children were stopped above.
  // The last lines of the log file are worth the wait for the writer.
  logging::flush();
  std::fflush(stdout);
  std::_Exit(status);
}

}  // namespace tollbrook::app
