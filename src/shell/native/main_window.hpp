#pragma once

// The one window "main" with its page, built from the window settings.
// Closing it asks the shell to exit; the request is never refused.

#include "shell/context.hpp"
#include "shell/native/page_view.hpp"
#include "shell/plugins/plugin.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace tollbrook::shell {

class MainWindow : public NativeUi {
 public:
  MainWindow(const WindowSettings& settings, Bridge& bridge, const AssetStore& assets,
             std::function<void()> on_close);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void show();
  void hide();
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  PageView& page() { return *page_; }

  void set_title(const std::string& title) override;
  void choose_paths(const DialogRequest& request,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

  GtkWidget* window_;
  std::unique_ptr<PageView> page_;
  std::function<void()> on_close_;
};

}  // namespace tollbrook::shell
