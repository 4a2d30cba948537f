/*
 * Runs the shell in a GTK window from start to exit and returns 0, or nullopt when GTK cannot
 * start, before anything else is built. The window is declared after the core and the assets it
 * refers to, so it is destroyed before them. Closing the window, a quit signal and a restart
 * request all end the same main loop, and the exit steps follow it.
 */
#include "logging/log.hpp"
#include "shell/assets/asset_store.hpp"
#include "shell/lifecycle.hpp"
#include "shell/main_loop.hpp"
#include "shell/modes.hpp"
#include "shell/native/main_window.hpp"
#include "shell/native/tray_icon.hpp"
#include "shell/quit_signals.hpp"
#include "shell/shell_core.hpp"

#include <gtk/gtk.h>

namespace tollbrook::shell {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::shell::native";
}

std::optional<int> run_native(const AppContext& context, ShellHooks& hooks) {
  g_set_prgname("tollbrook");
  if (!gtk_init_check(nullptr, nullptr))
    return std::nullopt;
  g_set_application_name(context.product_name.c_str());

  Lifecycle lifecycle(hooks.on_run_event);
  ShellCore core(context, hooks.dispatcher, lifecycle.executable());
  const AssetStore assets(context.assets, shell_info_json(true));
  MainLoop loop;
  bool restart = false;
  MainWindow window(context.window, core.bridge(), assets, [&loop] { loop.quit(); });
  core.env().native_ui = &window;
  core.env().events = window.page().event_sink();
  // Flag and quit are posted as one task, so the flag is set before this quit ends the loop.
  core.env().request_restart = [&loop, &restart] {
    post_to_main([&loop, &restart] {
      restart = true;
      loop.quit();
    });
  };
  TrayIcon tray;
  core.env().events->set_ui_origins({"tollbrook://localhost"});
  hooks.on_setup(core.env().events);
  window.show();
  TB_INFO(kLogTarget, "Window shown", {"label", context.window.label});

  {
    QuitSignalWatcher signals([&loop] { loop.quit(); });
    loop.run();
  }
  window.hide();
  lifecycle.exit_events();
  if (restart)
    lifecycle.reexecute();
  return 0;
}

}  // namespace tollbrook::shell
