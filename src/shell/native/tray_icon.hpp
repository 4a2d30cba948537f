#pragma once

// The tray icon: marks that the application runs. No menu, no events.

#include <filesystem>
#include <memory>

typedef struct _AppIndicator AppIndicator;

namespace tollbrook::shell {

class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();  // removes the icon and its image file
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  std::filesystem::path folder_;  // holds the icon image the indicator loads
  AppIndicator* indicator_ = nullptr;
};

}  // namespace tollbrook::shell
