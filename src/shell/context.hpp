#pragma once

// The fixed description of the application that the window shell builds and
// runs: identity, the one window, the tray icon, plugin settings, the grants
// and the embedded user interface. Every value is a constant of the build.

#include "shell/assets/embedded_assets.hpp"
#include "shell/bridge/grants.hpp"

#include <span>
#include <string>
#include <vector>

namespace tollbrook::shell {

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Tollbrook";
  int width = 1280;
  int height = 800;
  int min_width = 900;
  int min_height = 600;
  bool center = true;
};

struct TrayIconSettings {
  bool icon_as_template = true;
  bool menu_on_left_click = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // one HTTPS address ending in /update.json
  std::string pubkey;                  // Base64 of a minisign public-key file
  std::string ca_file;                 // empty: the system's certificate authorities
};

struct AppContext {
  std::string product_name = "Tollbrook";
  std::string identifier = "com.tollbrook.app";
  std::string version = "0.5.8";
  std::string description = "Local development dashboard for Cloudflare Workers";
  WindowSettings window;
  TrayIconSettings tray;
  bool shell_open = true;
  UpdaterSettings updater;
  GrantTable grants = GrantTable::granted();
  std::span<const EmbeddedAsset> assets;
};

// Built on its own thread with an 8 MiB stack; ends the process with 101 on failure.
AppContext build_context();

// The creation step itself: takes the asset table, returns the context.
AppContext create_context(std::span<const EmbeddedAsset> assets);

}  // namespace tollbrook::shell
