/*
 * Shows the tray indicator from an image written to a temporary folder, since the indicator finds
 * its icon by name in a folder. Failures are logged and leave indicator_ null, and the application
 * goes on without an icon.
 */
#include "shell/native/tray_icon.hpp"

#include "logging/log.hpp"
#include "shell/native/app_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace tollbrook::shell {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::shell::native";
constexpr int kTrayIconSize = 512;
}  // namespace

TrayIcon::TrayIcon() {
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("tollbrook-tray-XXXXXX", &error);
  if (folder == nullptr) {
    TB_WARN(kLogTarget, "No tray icon", {"error", error->message});
    g_clear_error(&error);
    return;
  }
  folder_ = folder;
  g_free(folder);
  const auto image = app_icon(kTrayIconSize);
  const std::string file = (folder_ / "tollbrook-tray.png").string();
  // Without an image the save is skipped and `error` stays null, hence the "no image" text.
  // folder_ is already set, so the destructor still removes the folder.
  if (!image || !gdk_pixbuf_save(image.get(), file.c_str(), "png", &error, nullptr)) {
    TB_WARN(kLogTarget, "No tray icon", {"error", error != nullptr ? error->message : "no image"});
    g_clear_error(&error);
    return;
  }
  // The icon name must stay the file name above without ".png".
  indicator_ =
      app_indicator_new("tollbrook", "tollbrook-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_icon_theme_path(indicator_, folder_.c_str());
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

TrayIcon::~TrayIcon() {
  if (indicator_ != nullptr)
    g_object_unref(indicator_);
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

}  // namespace tollbrook::shell
