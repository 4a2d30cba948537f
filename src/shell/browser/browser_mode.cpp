#include "logging/log.hpp"
#include "shell/assets/asset_store.hpp"
#include "shell/browser/browser_server.hpp"
#include "shell/browser/resume.hpp"
#include "shell/lifecycle.hpp"
#include "shell/main_loop.hpp"
#include "shell/modes.hpp"
#include "shell/quit_signals.hpp"
#include "shell/shell_core.hpp"

#include <cstdio>

namespace tollbrook::shell {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::shell::browser";
}

int run_browser(const AppContext& context, const ShellOptions& options, ShellHooks& hooks) {
  Lifecycle lifecycle(hooks.on_run_event);
  ShellCore core(context, hooks.dispatcher, lifecycle.executable());
  auto streams = std::make_shared<EventStreams>();
  core.env().events = streams;
  const AssetStore assets(context.assets, shell_info_json(false));
  MainLoop loop;
  bool restart = false;
  core.env().request_restart = [&loop, &restart] {
    post_to_main([&loop, &restart] {
      restart = true;
      loop.quit();
    });
  };

  // A restart hands the listening sockets and the token to the new process,
  // so the open page carries on and the port is never free for another.
  std::optional<ServeHandoff> resumed = take_serve_handoff();
  BrowserServer server(core.bridge(), assets, *streams);
  auto port = resumed ? Result<std::uint16_t>(
                            server.start(std::move(resumed->sockets), std::move(resumed->token)))
                      : server.start(options.port, random_token());
  if (!port) {
    std::fprintf(stderr, "Failed to start browser mode: %s\n", port.error().display().c_str());
    return 1;
  }
  TB_INFO(kLogTarget, "Serving the UI on loopback", {"port", *port});
  streams->set_ui_origins(
      {"http://127.0.0.1:" + std::to_string(*port), "http://localhost:" + std::to_string(*port)});
  hooks.on_setup(streams);
  std::printf("Tollbrook is serving its UI. Open %s in your browser.\n",
              server.door().launch_url().c_str());
  std::fflush(stdout);

  {
    QuitSignalWatcher signals([&loop] { loop.quit(); });
    loop.run();
  }
  // The server's stop waits for the requests in flight: a start still
  // waiting for its dev server ends only once the clean-up has run.
  lifecycle.exit_requested();
  if (!restart) {
    server.stop();
    lifecycle.exit_events();
    return 0;
  }
  ServeHandoff handoff{server.stop_keeping_sockets(), server.door().token()};
  lifecycle.exit_events();
  lifecycle.reexecute(give_serve_handoff(std::move(handoff)));
  return 0;
}

}  // namespace tollbrook::shell
